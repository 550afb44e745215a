#include "platform/byte_type.h"

TMbcsByteType ByteTypeWith(const std::string& s, int index, TLeadByteTest is_lead) {
  const int length = s.size() < 0x7fffffff ? static_cast<int>(s.size()) : 0x7fffffff;
  if (index < 1 || index > length) return TMbcsByteType::mbSingleByte;
  // Only a walk from the start, where a character begins, can tell a trail
  // byte from a lead byte.
  int i = 1;
  while (i < index) i += is_lead(static_cast<unsigned char>(s[i - 1])) && i < length ? 2 : 1;
  if (i > index) return TMbcsByteType::mbTrailByte;
  return is_lead(static_cast<unsigned char>(s[i - 1])) && i < length ? TMbcsByteType::mbLeadByte
                                                                     : TMbcsByteType::mbSingleByte;
}
