/* The program's entry point on Windows. The C runtime hands main() its arguments in the
 * system's ANSI code page, which holds few of the characters a file name can have (on an
 * English system a Chinese name arrives as question marks). Linked with -municode, the
 * runtime calls wmain() instead, with the arguments as Windows has them (UTF-16); here
 * they become UTF-8, as the core reads them (core/document_file.hpp), and go on to the
 * program's main() (host/src/main.cpp). C, not C++: C lets a program call its main(). */

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv);

/* `text` as UTF-8 in memory of its own; a lone surrogate becomes U+FFFD. Null when there
 * is no memory for it. */
static char* utf8_of(const wchar_t* text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, NULL, 0, NULL, NULL);
    if (size <= 0) return NULL;
    char* utf8 = malloc((size_t)size);
    if (utf8 && WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, size, NULL, NULL) != size) {
        free(utf8);
        return NULL;
    }
    return utf8;
}

int wmain(int argc, wchar_t** argv)
{
    /* As main()'s own arguments, they last as long as the program. */
    char** arguments = calloc((size_t)argc + 1, sizeof *arguments);
    for (int k = 0; arguments && k < argc; ++k) {
        arguments[k] = utf8_of(argv[k]);
        if (!arguments[k]) arguments = NULL;
    }
    if (!arguments) {
        fputs("tessivo: cannot read the command line: out of memory\n", stderr);
        return 101; /* exit_code::startup_failure (core/exit_codes.hpp) */
    }
    return main(argc, arguments);
}
