// The origin record's reader on arbitrary bytes: it never reads past them
// and never crashes, and whatever it accepts is a record whose text is
// exactly those bytes, so that nothing but a whole record of this version
// is ever taken for one (a pack trusts the record to refuse a changed TIL
// file).
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "til/origin_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::optional<OriginRecord> record = ParseOriginRecord(data, size);
  if (!record) return 0;
  const std::string text = FormatOriginRecord(*record);
  FUZZ_CHECK(text.size() == size && std::memcmp(text.data(), data, size) == 0);
  return 0;
}
