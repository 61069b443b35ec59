#include <cctype>

#include "platform/raylib.hpp"
#include "platform/web/backend_js.hpp"

// The keys the page reads (backend.js), under the names SDL gives them on the desktop. The browser
// has no controls file, so these are all a name can be asked of.
namespace {

struct NamedKey {
    const char* name;
    int key;
};
constexpr NamedKey named_keys[] = {
    {"W", KEY_W},       {"A", KEY_A},       {"S", KEY_S},         {"D", KEY_D},
    {"1", KEY_ONE},     {"2", KEY_TWO},     {"3", KEY_THREE},     {"Up", KEY_UP},
    {"Down", KEY_DOWN}, {"Left", KEY_LEFT}, {"Right", KEY_RIGHT}, {"Escape", KEY_ESCAPE},
    {"F1", KEY_F1},     {"F3", KEY_F3},     {"F11", KEY_F11},     {"F12", KEY_F12},
};

bool same_name(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (std::tolower(static_cast<unsigned char>(*a)) !=
            std::tolower(static_cast<unsigned char>(*b))) {
            return false;
        }
    }
    return *a == *b;
}

}  // namespace

int GetKeyFromName(const char* name) {
    for (const NamedKey& named : named_keys) {
        if (name != nullptr && same_name(name, named.name)) {
            return named.key;
        }
    }
    return 0;
}

const char* GetKeyLabel(int key) {
    // The page reads the layout from the browser where it can (navigator.keyboard).
    static char label[32];
    return larch_web_key_label(key, label, sizeof label) > 0 ? label : GetKeyName(key);
}

const char* GetKeyName(int key) {
    for (const NamedKey& named : named_keys) {
        if (named.key == key) {
            return named.name;
        }
    }
    return "";
}
