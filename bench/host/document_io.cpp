// The host's work to open and to save a large document, in each encoding it reads and
// writes: reading and decoding the file and building the page call that shows it (open);
// reading the page's save message and writing the file back whole (save). Prints the
// median of a few rounds, in milliseconds.
//
//   build/bench/tessivo-bench-document-io [megabytes]   (default 10)

#include "core/document_encoding.hpp"
#include "core/document_file.hpp"
#include "core/page_calls.hpp"
#include "core/page_message.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace tessivo;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Markdown prose in Chinese and English, with lists and code, `bytes` long or a little more.
std::string document_text(std::size_t bytes)
{
    // The loop below cycles through these lines, so the text mixes one-byte and three-byte
    // characters, and characters that JSON must escape, in the same proportion at any size.
    const std::string lines[] = {
        "## 第一节：安装与配置\n",
        "这是一段中文说明文字，其中夹杂着 English words 和 `inline code`，用来模拟真实的文档。\n",
        "- 列表项目一：打开文件\n",
        "- Item two: save it back where it lives\n",
        "```js\nconst answer = await fetch('/api'); // 注释\n```\n",
        "\n",
    };
    std::string text;
    // The loop stops at the first line that reaches `bytes`, so the overrun is less than one line;
    // the 256 spare bytes cover it without another allocation.
    text.reserve(bytes + 256);
    for (std::size_t k = 0; text.size() < bytes; ++k) text += lines[k % std::size(lines)];
    return text;
}

// Escapes only what the sample text holds: quotes, backslashes and line feeds. Text with other
// control characters would need more before it is valid JSON.
std::string json_string(const std::string& utf8)
{
    std::string json = "\"";
    for (const char c : utf8) {
        if (c == '"' || c == '\\') json += '\\';
        if (c == '\n') {
            json += "\\n";
            continue;
        }
        json += c;
    }
    return json + "\"";
}

template <class Work>
double median_ms(int rounds, Work work)
{
    // Only the call to `work` lies between the two clock readings. `rounds` must be at least 1,
    // since the middle element of an empty list is read otherwise; 5 rounds give index 2, the
    // third smallest time.
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        const auto start = Clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10;
    // The shift turns megabytes into bytes: 10 becomes 10,485,760.
    const std::string text = document_text(megabytes << 20);
    const fs::path folder = fs::temp_directory_path() / "tessivo-bench-document-io";
    fs::create_directories(folder);
    struct Kind {
        const char* name;
        TextEncoding encoding;
        bool crlf;
    };
    // The two plain UTF-8 rows differ only in line ends, so the gap between them is what CRLF
    // costs.
    const Kind kinds[] = {
        {"UTF-8", TextEncoding::utf8, false},
        {"UTF-8, CRLF", TextEncoding::utf8, true},
        {"UTF-8 with BOM", TextEncoding::utf8_with_mark, false},
        {"UTF-16 LE", TextEncoding::utf16le, false},
        {"GB18030", TextEncoding::gb18030, false},
    };
    // Built once, before the timing, so escaping the text is not measured. One message serves
    // every row, because the page's text is UTF-8 with LF whatever the file's encoding.
    const std::string save_message = "{\"kind\":\"save\",\"unsaved\":true,\"id\":\"document-save-1\",\"text\":" +
                                     json_string(text) + "}";
    std::printf("host work for a %zu MB document, median of 5 (ms)\n", megabytes);
    std::printf("%-16s\t%s\t%s\n", "encoding", "open", "save");
    for (const auto& kind : kinds) {
        const fs::path path = folder / "document.md";
        const auto bytes = encode_document(text, kind.encoding, kind.crlf);
        if (!bytes) {
            std::printf("%-16s\tcannot be encoded\n", kind.name);
            continue;
        }
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before the first round opens it.
        std::ofstream(path, std::ios::binary).write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
        // Filled by the open rounds and used by the save rounds, which therefore have to come
        // second.
        std::optional<DocumentFile> file;
        const double open = median_ms(5, [&] {
            // A failed round stops the whole run, here and in the save below, since its time would
            // mean nothing.
            auto opened = DocumentFile::open(path);
            if (!opened) std::abort();
            auto& [document, decoded] = opened.value();
            const std::string script = page_calls::open_text(decoded.text, document.name(), document.note());
            if (script.size() < text.size()) std::abort();
            // `document` is a reference into `opened`, so this copies it; the copy counts towards
            // the open time.
            file.emplace(document);
        });
        const double save = median_ms(5, [&] {
            auto message = parse_page_message(save_message);
            if (!message || !file->save(*message->text)) std::abort();
        });
        std::printf("%-16s\t%.0f\t%.0f\n", kind.name, open, save);
    }
    fs::remove_all(folder);
    return 0;
}
