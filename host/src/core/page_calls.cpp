/*
 * Builds JavaScript source as text; running it is left to the caller. Nearly every function hands
 * its arguments to one helper, which writes a call on the page object, and text supplied by the
 * caller goes through js_string_literal first, so it arrives as data and not as code. Nothing is
 * stored between calls.
 */
#include "core/page_calls.hpp"

#include "core/page_names.hpp"
#include "core/script_text.hpp"

namespace tessivo::page_calls {
namespace {

// `arguments` is pasted in unescaped, so it must already be valid JavaScript. Without arguments
// the result is, for example, "tessivo.saveAsMd()".
std::string call(const char* function, const std::string& arguments = {})
{
    return std::string(page_names::page_object) + "." + function + "(" + arguments + ")";
}

// An empty name still becomes a string literal; only an absent one becomes null.
std::string name_or_null(const std::optional<std::string>& name)
{
    return name ? js_string_literal(*name) : "null";
}

}  // namespace

std::string show_status(std::string_view message)
{
    // typeof on an undeclared name gives 'undefined' instead of throwing, so the script does
    // nothing where the page object is missing.
    return "if (typeof " + std::string(page_names::page_object) + " === 'object') " +
           call(page_names::show_status, js_string_literal(message)) + ";";
}

std::string save() { return call(page_names::save_document); }

std::string save_finished(std::string_view address, bool written)
{
    return call(page_names::save_finished, js_string_literal(address) + (written ? ", true" : ", false"));
}

std::string current_text_message() { return call(page_names::current_text_message); }

std::string open_text(std::string_view text, std::string_view name, std::string_view note,
                      const std::optional<std::string>& status)
{
    std::string argument = "{ text: " + js_string_literal(text) + ", name: " + js_string_literal(name);
    // An empty note is left out, but a status that is present is sent even when empty.
    if (!note.empty()) argument += ", note: " + js_string_literal(note);
    if (status) argument += ", status: " + js_string_literal(*status);
    return call(page_names::open_text, argument + " }");
}

std::string insert_picture(std::string_view alt, std::string_view reference, std::string_view status)
{
    return call(page_names::insert_picture, "{ alt: " + js_string_literal(alt) + ", reference: " +
                                                js_string_literal(reference) + ", status: " + js_string_literal(status) + " }");
}

std::string text_is_unsaved() { return call(page_names::text_is_unsaved); }

std::string document_is(const std::optional<std::string>& name, const std::optional<std::string>& pictures)
{
    return call(page_names::document_is, name_or_null(name) + ", " + name_or_null(pictures));
}

std::string document_start_script(const std::optional<std::string>& name, const std::optional<std::string>& pictures)
{
    // This assigns a global instead of calling the page object, which does not exist until the
    // page's own script has run.
    return std::string("globalThis.") + page_names::host_document + " = { name: " + name_or_null(name) +
           ", choosesFiles: true, pictures: " + name_or_null(pictures) + " };";
}

}  // namespace tessivo::page_calls
