// Protocol settings that client and server must hold identically. A server, the driver and any tool
// that speaks the enciphered protocol include this one header, so the values cannot drift apart.
#pragma once

#include <string_view>

namespace varn::security {

// The Diffie-Hellman group of the key agreement: a 512-bit safe prime and its generator, as
// hexadecimal text, most significant digit first.
inline constexpr std::string_view kDhPrimeHex =
    "ABCE4A4F090D73C3575604C1774E653E32EE253E96665309D70DC8717B2A71D7"
    "9819F1A144B2C53A97135AE7B074696126324635404436D9922B3A27D92C9A93";
inline constexpr std::string_view kDhGeneratorHex = "5";

// The initialisation vector of every CBC, CFB and OFB operation (32 bytes, hexadecimal); a cipher
// uses as many leading bytes as its block size.
inline constexpr std::string_view kCipherIvHex =
    "9F728F92CE59AC156D77F7924AAD0DF03C02B4527B51A66865AC8B2CE625CE96";

}  // namespace varn::security
