/*
 * Answers without looking at the string or the index, so an index out of range is single too.
 */
#include "platform/byte_type.h"

TMbcsByteType ByteType(const std::string&, int) { return TMbcsByteType::mbSingleByte; }
