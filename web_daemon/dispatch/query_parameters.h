// Lookups of query values in a raw URL or form body: a plain substring search
// for the key, the value copied up to "&", a line end or the end of text.
#pragma once

#include <cstddef>

class PageController;

// The value after key copied into buffer (at most size - 1 characters);
// returns buffer, or null when the key is absent (buffer untouched).
char* get_query_value(const PageController* controller, const char* text, const char* key, char* buffer,
                      std::size_t size);

// Decodes "+" to blanks and then "%XX" escapes, in place; returns text.
// A "%" without two hexadecimal digits after it stays as it is.
char* url_decode(const PageController* controller, char* text);
