#pragma once

// Values every build must share: notebooks written with other values cannot be read.
namespace qbk::constants {

inline constexpr char kPageKeySalt[] = "5911792078FE5DC2C05F5A58C7ADC8CA";
inline constexpr char kPasswordSalt[] = "1F765C6FF65E93A153328B3FF8956C6F";
inline constexpr char kLegacySalt[] = "GVS0Q1O351U96AV77UV9T20IAPAZ4ALQYYGWXUECK887HWPZTA";
inline constexpr char kCodecSalt[] = "W962EMC9OVPS06B80P68NEAUCDZE5KZZV4YUQUUI";

// Key of the built-in "Info" document shown when no notebook can be opened at start.
inline constexpr char kInfoDocumentKey[] = "hiftw";

} // namespace qbk::constants
