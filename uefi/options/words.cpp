#include "uefi/options/words.h"

#include <string.h>

#include "uefi/options/char_class.h"

char* first_nonblank(char* text) {
    while (has_class(*text, CC_BLANK)) ++text;
    return text;
}

char* cut_param_value(char* text, const char** param, const char** value) {
    bool opened_by_quote = *text == '"';
    char* const start = opened_by_quote ? text + 1 : text;

    char* separator = nullptr;
    char* end = start;
    for (bool in_quote = opened_by_quote; *end != '\0' && (in_quote || !has_class(*end, CC_BLANK)); ++end) {
        if (*end == '"') in_quote = !in_quote;
        if (*end == '=' && separator == nullptr && end != start) separator = end;
    }

    *param = start;
    *value = nullptr;
    if (separator != nullptr) {
        *separator = '\0';
        const bool value_quoted = separator[1] == '"';
        *value = separator + (value_quoted ? 2 : 1);
        opened_by_quote |= value_quoted;
    }
    if (opened_by_quote && end[-1] == '"') end[-1] = '\0';

    if (*end != '\0') *end++ = '\0';
    return first_nonblank(end);
}

bool list_has_word(const char* list, const char* word) {
    for (; *list != '\0'; list = next_list_item(list)) {
        const char* rest = list;
        if (skip_prefix(rest, word) && is_item_end(rest)) return true;
    }
    return false;
}

const char* next_list_item(const char* item) {
    while (!is_item_end(item)) ++item;
    return *item == ',' ? item + 1 : item;
}

bool prefix_matches(const char* text, const char* prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

bool skip_prefix(const char*& text, const char* prefix) {
    if (!prefix_matches(text, prefix)) return false;
    text += strlen(prefix);
    return true;
}
