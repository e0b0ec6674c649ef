/*
 * Converts East Asian legacy bytes to UTF-8 through an iconv descriptor opened and closed within
 * the call, so calls share no state and a partly converted text is never returned.
 */
#include "pdf/legacy_text_decoder.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

namespace quarnel::utils {

namespace {

const char* charset_name(LegacyTextEncoding encoding) {
    switch (encoding) {
        case LegacyTextEncoding::GB18030:
            return "GB18030";
        case LegacyTextEncoding::BIG5:
            return "BIG5";
        case LegacyTextEncoding::SHIFT_JIS:
            return "SHIFT_JIS";
        case LegacyTextEncoding::EUC_KR:
            return "EUC-KR";
    }
    // Reached only by a value outside the enum, such as a cast integer; the caller then returns
    // before opening iconv.
    return nullptr;
}

}  // namespace

std::string decode_legacy_text(std::string_view bytes, LegacyTextEncoding encoding) {
    const auto nul = bytes.find('\0');
    if (nul != std::string_view::npos) bytes = bytes.substr(0, nul);
    if (bytes.empty()) return {};
    const char* charset = charset_name(encoding);
    if (!charset) return {};

    iconv_t cd = iconv_open("UTF-8", charset);
    // iconv_open signals failure with -1 cast to the handle type, not with null.
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};

    // Four output bytes per input byte cover every character of these code pages.
    std::vector<char> out(bytes.size() * 4 + 1);
    std::vector<char> in(bytes.begin(), bytes.end());
    char* in_ptr = in.data();
    size_t in_left = in.size();
    char* out_ptr = out.data();
    size_t out_left = out.size();
    const size_t rc = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
    // A positive result counts characters converted irreversibly and still passes; only -1 is an
    // error.
    bool ok = rc != static_cast<size_t>(-1) && in_left == 0;
    if (ok) {
        // Flush any shift state; a stateful tail that cannot be written counts as failure.
        ok = iconv(cd, nullptr, nullptr, &out_ptr, &out_left) != static_cast<size_t>(-1);
    }
    iconv_close(cd);
    if (!ok) return {};
    return std::string(out.data(), static_cast<size_t>(out_ptr - out.data()));
}

}  // namespace quarnel::utils
