// tessivo-serve: the compiled-in page over plain HTTP on the loopback interface, for
// the page's tests and benchmarks. Every request is answered by the program's own
// request answering from the same asset table, so the tests see the very bytes, paths
// and media types the program serves.
//
// PORT=n picks the port (none or 0: any free one). The first line of standard output is
// the page's address.

#include "core/asset_table.hpp"
#include "core/request_answer.hpp"
#include "embedded/embedded_data.hpp"

#include <httplib.h>

#include <cstdlib>
#include <iostream>
#include <string>

int main()
{
    const tessivo::AssetTable assets(tessivo::embedded::assets());
    const char* port_text = std::getenv("PORT");
    const int requested_port = port_text ? std::atoi(port_text) : 0;

    httplib::Server server;
    const char* host = "127.0.0.1";  // never anything but loopback
    const int port = requested_port > 0 ? (server.bind_to_port(host, requested_port) ? requested_port : -1)
                                        : server.bind_to_any_port(host);
    if (port <= 0) {
        std::cerr << "tessivo-serve: cannot listen on " << host << ":" << requested_port
                  << " (is the port in use? choose another with PORT=n)\n";
        return 1;
    }
    const std::string origin = "http://" + std::string(host) + ":" + std::to_string(port);

    const auto answer = [&](const httplib::Request& request, httplib::Response& response) {
        const auto asset = tessivo::answer_request(assets, request.target, origin);
        response.status = asset.status;
        for (const auto& [name, value] : asset.headers) {
            if (name != "Content-Type") response.set_header(name, value);
        }
        response.set_content(std::string(asset.body.begin(), asset.body.end()), std::string(asset.header("Content-Type")));
    };
    server.Get(".*", answer);
    server.Post(".*", answer);
    server.Put(".*", answer);
    server.Delete(".*", answer);
    server.Patch(".*", answer);
    server.Options(".*", answer);

    std::cout << origin << "/" << std::endl;
    return server.listen_after_bind() ? 0 : 1;
}
