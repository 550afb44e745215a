/*
 * Decodes one character by taking its length from the lead byte, adding six bits from each byte
 * after it and checking the finished value; *code is written only on success.
 */
#include "platform/utf8.h"

size_t DecodeUtf8(const std::string& text, size_t at, char32_t* code) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  const size_t length = lead < 0x80                    ? 1
                        : lead >= 0xC2 && lead <= 0xDF ? 2
                        : lead >= 0xE0 && lead <= 0xEF ? 3
                        : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                       : 0;
  // With at equal to text.size(), text[at] is the terminating null and is refused here; at must
  // not lie further.
  if (length == 0 || text.size() - at < length) return 0;
  static constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t c = lead & kLeadBits[length];
  for (size_t k = 1; k < length; ++k) {
    const unsigned char next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) return 0;
    // E2 82 AC goes from 2 to 0x82 to 0x20AC.
    c = (c << 6) | (next & 0x3F);
  }
  // The least value each length may carry: anything below is an overlong form.
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kLeast[length] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return 0;
  *code = c;
  return length;
}
