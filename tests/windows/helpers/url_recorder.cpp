// A stand-in for the browser and the mail program: registered in Wine's registry as the
// handler of http, https and mailto, it appends each URL it is given to
// "opened-urls.txt" beside itself.

#include <windows.h>

#include <shellapi.h>

#include <filesystem>
#include <fstream>
#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments) return 1;
    wchar_t self[MAX_PATH * 4] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
    std::ofstream out(std::filesystem::path(self).parent_path() / L"opened-urls.txt", std::ios::app | std::ios::binary);
    for (int i = 1; i < count; ++i) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, arguments[i], -1, nullptr, 0, nullptr, nullptr);
        std::string url(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
        WideCharToMultiByte(CP_UTF8, 0, arguments[i], -1, url.data(), size, nullptr, nullptr);
        out << url << '\n';
    }
    LocalFree(arguments);
    return 0;
}
