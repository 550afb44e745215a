/*
 * Runs the decoder over a table of accepted and refused byte sequences, then checks that it
 * honours a starting offset and the end of the text.
 */
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>

TEST(DecodeUtf8, TakesWholeCharactersAndRefusesTheRest) {
  struct Case {
    const char* name;
    std::string bytes;
    size_t length;
    char32_t code;
  };
  // A length of 0 marks a refusal. Some cases sit just past a limit: F4 90 80 80 would give
  // 0x110000, and F0 8F BF BF gives 0xFFFF, which fits three bytes. The last literal is split
  // because the A would otherwise be read as part of the hex escape.
  const Case cases[] = {
      {"ASCII", "A", 1, U'A'},
      {"two bytes", "\xC3\xA9", 2, U'\u00E9'},
      {"three bytes", "\xE2\x82\xAC", 3, U'\u20AC'},
      {"four bytes", "\xF0\x9F\x98\x80", 4, U'\U0001F600'},
      {"last character", "\xF4\x8F\xBF\xBF", 4, U'\U0010FFFF'},
      {"highest before the surrogates", "\xED\x9F\xBF", 3, U'\uD7FF'},
      {"lone continuation byte", "\x80", 0, 0},
      {"overlong two bytes", "\xC0\xAF", 0, 0},
      {"overlong three bytes", "\xE0\x80\xAF", 0, 0},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", 0, 0},
      {"surrogate", "\xED\xA0\x80", 0, 0},
      {"past U+10FFFF", "\xF4\x90\x80\x80", 0, 0},
      {"lead byte F5", "\xF5\x80\x80\x80", 0, 0},
      {"cut short by the end", "\xE2\x82", 0, 0},
      {"cut short by ASCII",
       "\xE2"
       "A\xAC",
       0, 0},
  };
  for (const Case& c : cases) {
    char32_t code = 0;
    EXPECT_EQ(DecodeUtf8(c.bytes, 0, &code), c.length) << c.name;
    // After a refusal the code point is not compared.
    if (c.length) {
      EXPECT_EQ(code, c.code) << c.name;
    }
  }
  // Decoding starts where asked and stops at the end of the text.
  char32_t code = 0;
  EXPECT_EQ(DecodeUtf8(std::string("a\xC3\xA9"), 1, &code), 2u);
  EXPECT_EQ(code, U'\u00E9');
  EXPECT_EQ(DecodeUtf8(std::string("a\xC3"), 1, &code), 0u);
}
