/*
 * Turns a credential's text into scrambled decimal digits and back, in four passes that mix each
 * byte with neighbours the same pass has already been over. MakeSubkeys gives one subkey per pass,
 * and both directions share Mix, since applying it twice with the same arguments returns the first
 * byte. Unscrambling therefore takes the passes in reverse order and walks each from its other
 * end, so that a byte meets the neighbours it was scrambled with.
 */
#include "engine/config/credential_scrambler.h"

#include <vector>

#include "platform/com/com_error.h"
#include "platform/com/convert.h"
#include "platform/xml/encoding.h"

namespace corvalin::engine {

namespace {

constexpr const char* kSource = "Corvalin:ScrambleCredential";

// The subkeys: Ki = (Key mod Mi) + Ai.
constexpr int kModuli[4] = {251, 241, 239, 233};
constexpr int kAddends[4] = {3, 5, 7, 11};

struct Subkeys {
    unsigned k[4];
};

Subkeys MakeSubkeys(int32_t key) {
    Subkeys s{};
    for (int i = 0; i < 4; ++i) {
        int m = key % kModuli[i];
        // The remainder takes the sign of the key, so a negative one is lifted into range: key -1
        // leaves 250 for modulus 251, and the subkey is 253.
        if (m < 0) m += kModuli[i];
        s.k[i] = static_cast<unsigned>(m + kAddends[i]);
    }
    return s;
}

// With c 98, neighbour and factor 97 and k 3: 98 ^ 97 is 3, 3 * 97 = 291 keeps 35, and the result
// is 32. The same call on 32 gives 98 back.
unsigned char Mix(unsigned char c, unsigned char neighbour, unsigned k, unsigned char factor) {
    return static_cast<unsigned char>(c ^ neighbour ^ ((k * factor) & 0xFF));
}

}  // namespace

std::string EncodeDecimalCodes(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 3);
    for (unsigned char c : bytes) {
        out.push_back(static_cast<char>('0' + c / 100));
        out.push_back(static_cast<char>('0' + c / 10 % 10));
        out.push_back(static_cast<char>('0' + c % 10));
    }
    return out;
}

std::string DecodeDecimalCodes(std::string_view digits) {
    std::string out;
    for (size_t pos = 0; pos < digits.size(); pos += 3) {
        const double code = com::Val(digits.substr(pos, 3));
        // Converting a double beyond a byte's range to unsigned char is undefined, so this check
        // has to come before the cast.
        if (code < 0 || code > 255)
            com::RaiseError(com::err::kInvalidProcedureCall, kSource,
                            "A stored login holds a group that is not a character code");
        out.push_back(static_cast<char>(static_cast<unsigned char>(code)));
    }
    return out;
}

std::string ScrambleCredential(std::string_view text, int32_t key, bool scramble) {
    const Subkeys s = MakeSubkeys(key);
    if (scramble) {
        std::string bytes = xml::Utf8ToWindows1252(text);
        std::vector<unsigned char> c(bytes.begin(), bytes.end());
        const size_t n = c.size();
        for (size_t i = 1; i < n; ++i) c[i] = Mix(c[i], c[i - 1], s.k[0], c[i - 1]);
        // The test on n stops an empty text, for which n - 1 wraps round to a huge index.
        for (size_t i = n - 1; n >= 2 && i-- > 0;) c[i] = Mix(c[i], c[i + 1], s.k[1], c[i + 1]);
        for (size_t i = 2; i < n; ++i) c[i] = Mix(c[i], c[i - 2], s.k[2], c[i - 1]);
        for (size_t i = n - 2; n >= 3 && i-- > 0;) c[i] = Mix(c[i], c[i + 2], s.k[3], c[i + 1]);
        return EncodeDecimalCodes(std::string(c.begin(), c.end()));
    }
    const std::string bytes = DecodeDecimalCodes(text);
    std::vector<unsigned char> c(bytes.begin(), bytes.end());
    const size_t n = c.size();
    for (size_t i = 0; i + 2 < n; ++i) c[i] = Mix(c[i], c[i + 2], s.k[3], c[i + 1]);
    for (size_t i = n; i-- > 2;) c[i] = Mix(c[i], c[i - 2], s.k[2], c[i - 1]);
    for (size_t i = 0; i + 1 < n; ++i) c[i] = Mix(c[i], c[i + 1], s.k[1], c[i + 1]);
    for (size_t i = n; i-- > 1;) c[i] = Mix(c[i], c[i - 1], s.k[0], c[i - 1]);
    return xml::Windows1252ToUtf8(std::string(c.begin(), c.end()));
}

}  // namespace corvalin::engine
