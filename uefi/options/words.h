// Cutting a command line into words, and looking at them.
#pragma once

[[nodiscard]] char* first_nonblank(char* text);

// Cuts the word at `text` in place into its param and its value, which is null if the word has no '=', and returns the
// start of the next word. Double quotes shield blanks; those around the word or its value are dropped.
[[nodiscard]] char* cut_param_value(char* text, const char** param, const char** value);

// Whether `word` is a whole item of the comma-separated list.
[[nodiscard]] bool list_has_word(const char* list, const char* word);

// The start of the item behind the one at `item`, or the end of the list.
[[nodiscard]] const char* next_list_item(const char* item);

[[nodiscard]] inline bool is_item_end(const char* text) { return *text == ',' || *text == '\0'; }

[[nodiscard]] bool prefix_matches(const char* text, const char* prefix);

// Steps over `prefix` if the text begins with it.
[[nodiscard]] bool skip_prefix(const char*& text, const char* prefix);
