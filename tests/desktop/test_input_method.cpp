// A small pinyin input method for the tests, loaded by GTK as an input-method module
// (GTK_IM_MODULE_FILE names the cache file made beside it, GTK_IM_MODULE=test-pinyin picks
// it), so that the real program composes text the way it does under IBus or Fcitx: the
// engine only ever sees a GTK input-method context.
//
// Ctrl+Space turns it on and off; it starts off, so that plain typing stays plain. While on:
//   a-z        adds a letter to the composition (preedit), starting one if none is open
//   Space      commits the composition's word, as TEST_PINYIN_WORDS gives it
//              ("ni=你 hao=好"), or the letters themselves for a pinyin it does not know;
//              "commit" comes first, then the preedit ends, as under IBus
//   1          the same word, but the preedit ends before "commit", as GTK's own
//              compose-key context does it: the engine must take both orders
//   Return     commits the letters as typed
//   Escape     gives the composition up: it disappears and nothing is committed
//   BackSpace  takes back the last letter; the composition ends when none is left
// Any other key while composing is swallowed, as a real input method's candidate window
// would; without a composition, keys pass through untouched.

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>
#include <gtk/gtkimmodule.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

namespace {

struct TestPinyin {
    GtkIMContext parent;
    bool on;
    std::string* letters;                          // the composition, while one is open
    std::map<std::string, std::string>* words;     // pinyin -> the word a Space commits
};

struct TestPinyinClass {
    GtkIMContextClass parent_class;
};

GType test_pinyin_type = 0;
GtkIMContextClass* parent_class = nullptr;

TestPinyin* self_of(GtkIMContext* context)
{
    return reinterpret_cast<TestPinyin*>(context);
}

std::map<std::string, std::string> words_from_environment()
{
    std::map<std::string, std::string> words;
    const char* listed = std::getenv("TEST_PINYIN_WORDS");
    std::istringstream pairs(listed ? listed : "");
    for (std::string pair; pairs >> pair;) {
        const auto equals = pair.find('=');
        if (equals != std::string::npos) words[pair.substr(0, equals)] = pair.substr(equals + 1);
    }
    return words;
}

void show_letters(GtkIMContext* context)
{
    g_signal_emit_by_name(context, "preedit-changed");
}

void end_composition(GtkIMContext* context)
{
    self_of(context)->letters->clear();
    g_signal_emit_by_name(context, "preedit-changed");
    g_signal_emit_by_name(context, "preedit-end");
}

enum class Order { commit_first, end_first };

void commit(GtkIMContext* context, const std::string& text, Order order)
{
    if (order == Order::end_first) end_composition(context);
    g_signal_emit_by_name(context, "commit", text.c_str());
    if (order == Order::commit_first) end_composition(context);
}

gboolean filter_keypress(GtkIMContext* context, GdkEventKey* event)
{
    TestPinyin* self = self_of(context);
    const bool press = event->type == GDK_KEY_PRESS;
    const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    if (event->keyval == GDK_KEY_space && modifiers == GDK_CONTROL_MASK) {
        if (press) {
            self->on = !self->on;
            if (!self->letters->empty()) end_composition(context);
        }
        return TRUE;
    }
    if (!self->on) return FALSE;
    std::string& letters = *self->letters;
    const bool letter = event->keyval >= GDK_KEY_a && event->keyval <= GDK_KEY_z && modifiers == 0;
    if (letters.empty() && !letter) return FALSE;
    if (!press) return TRUE;

    if (letter) {
        if (letters.empty()) g_signal_emit_by_name(context, "preedit-start");
        letters.push_back(static_cast<char>(event->keyval));
        show_letters(context);
    } else if (event->keyval == GDK_KEY_space || event->keyval == GDK_KEY_1) {
        const auto word = self->words->find(letters);
        commit(context, word == self->words->end() ? letters : word->second,
               event->keyval == GDK_KEY_space ? Order::commit_first : Order::end_first);
    } else if (event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter) {
        commit(context, letters, Order::commit_first);
    } else if (event->keyval == GDK_KEY_Escape) {
        end_composition(context);
    } else if (event->keyval == GDK_KEY_BackSpace) {
        letters.pop_back();
        if (letters.empty()) end_composition(context);
        else show_letters(context);
    }
    return TRUE;
}

void get_preedit_string(GtkIMContext* context, gchar** text, PangoAttrList** attributes, gint* cursor)
{
    const std::string& letters = *self_of(context)->letters;
    if (text) *text = g_strdup(letters.c_str());
    if (attributes) {
        *attributes = pango_attr_list_new();
        if (!letters.empty()) {
            PangoAttribute* underline = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
            underline->start_index = 0;
            underline->end_index = static_cast<guint>(letters.size());
            pango_attr_list_insert(*attributes, underline);
        }
    }
    if (cursor) *cursor = static_cast<gint>(letters.size());
}

// The engine resets the context when the caret is moved or the focus goes: the composition
// is given up, as most input methods do.
void reset(GtkIMContext* context)
{
    if (!self_of(context)->letters->empty()) end_composition(context);
}

void finalize(GObject* object)
{
    TestPinyin* self = reinterpret_cast<TestPinyin*>(object);
    delete self->letters;
    delete self->words;
    G_OBJECT_CLASS(parent_class)->finalize(object);
}

void class_init(gpointer klass, gpointer)
{
    parent_class = GTK_IM_CONTEXT_CLASS(g_type_class_peek_parent(klass));
    auto* im_class = GTK_IM_CONTEXT_CLASS(klass);
    im_class->filter_keypress = filter_keypress;
    im_class->get_preedit_string = get_preedit_string;
    im_class->reset = reset;
    G_OBJECT_CLASS(klass)->finalize = finalize;
}

void instance_init(GTypeInstance* instance, gpointer)
{
    TestPinyin* self = reinterpret_cast<TestPinyin*>(instance);
    self->on = false;
    self->letters = new std::string;
    self->words = new std::map<std::string, std::string>(words_from_environment());
}

const GtkIMContextInfo test_pinyin_info = {
    "test-pinyin", "Test Pinyin", "", "", "",
};
const GtkIMContextInfo* const test_pinyin_infos[] = {&test_pinyin_info};

}  // namespace

extern "C" {

G_MODULE_EXPORT void im_module_init(GTypeModule* module)
{
    const GTypeInfo info = {
        sizeof(TestPinyinClass), nullptr, nullptr, class_init, nullptr, nullptr,
        sizeof(TestPinyin), 0, instance_init, nullptr,
    };
    test_pinyin_type = g_type_module_register_type(module, GTK_TYPE_IM_CONTEXT, "TestPinyin", &info, GTypeFlags(0));
}

G_MODULE_EXPORT void im_module_exit() {}

G_MODULE_EXPORT void im_module_list(const GtkIMContextInfo*** contexts, guint* count)
{
    *contexts = const_cast<const GtkIMContextInfo**>(test_pinyin_infos);
    *count = 1;
}

G_MODULE_EXPORT GtkIMContext* im_module_create(const gchar* id)
{
    if (g_strcmp0(id, "test-pinyin") != 0) return nullptr;
    return GTK_IM_CONTEXT(g_object_new(test_pinyin_type, nullptr));
}

}
