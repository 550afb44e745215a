// Strict UTF-8 decoding, for the texts that the Linux side hands to programs
// that take only UTF-8 and for comparing file names without regard to case.
#pragma once

#include <cstddef>
#include <string>

// The length of the UTF-8 character at text[at], 1 to 4, with its code point
// in *code; 0 when the bytes there are no character: a lone or cut-short
// sequence, an overlong form, a UTF-16 surrogate or a value past U+10FFFF.
size_t DecodeUtf8(const std::string& text, size_t at, char32_t* code);
