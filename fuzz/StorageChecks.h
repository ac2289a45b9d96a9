#pragma once

#include <QByteArray>
#include <string>

// What the storage fuzzers check of one input, shared with the regression tests that replay
// their findings. Each returns an empty text when the input was handled well, else what went
// wrong.
namespace qbk::fuzz {

// The first byte chooses the key, the rest is a stored blob. Whatever decodes must encode and
// decode to itself again; an error must be one of the codec's own, and a cut stream must carry
// only what a whole one would.
std::string CheckBlobDecode(const QByteArray& input);

// Every list the tree reader builds, whole or up to a fault, describes one tree; a tree whose
// names survive the tree text reads back the same after writing.
std::string CheckTreeText(const QByteArray& input);

// "key NUL hex" (no NUL: the empty key). Deciphering fails with the cipher's message or gives
// a text that enciphers and deciphers to itself; any text without a trailing zero byte
// survives enciphering.
std::string CheckFieldCipher(const QByteArray& input);

} // namespace qbk::fuzz
