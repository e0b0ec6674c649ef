#include "pdf/image_codecs.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <utility>

#include <opencv2/imgproc.hpp>

#include "pdf/image_codecs_config.h"
#include "pdf/jpeg_round_trip.h"
#include "pdf/png_codec.h"
#include "utils/logger.h"
#include "utils/string_utils.h"

namespace quarnel::utils {
namespace detail {
namespace {

// The symbol names of OpenCV's functions as g++ (the C++11 library ABI) gives them; the function
// pointer types in the header spell the same signatures.
constexpr const char* kReadSymbol = "_ZN2cv6imreadERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEi";
constexpr const char* kWriteSymbol =
    "_ZN2cv7imwriteERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERKNS_11_InputArrayERKSt6"
    "vectorIiSaIiEE";
constexpr const char* kEncodeSymbol =
    "_ZN2cv8imencodeERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERKNS_11_InputArrayERSt6"
    "vectorIhSaIhEERKSB_IiSaIiEE";
constexpr const char* kDecodeSymbol = "_ZN2cv8imdecodeERKNS_11_InputArrayEi";

template <class Fn>
Fn find_function(void* handle, const char* symbol, const char* name, std::string& missing) {
    void* address = dlsym(handle, symbol);
    if (address == nullptr) {
        if (!missing.empty()) missing += ' ';
        missing += name;
        return nullptr;
    }
    return reinterpret_cast<Fn>(address);
}

}  // namespace

ImageCodecLibrary::ImageCodecLibrary(std::string soname) : soname_(std::move(soname)) {}

ImageCodecLibrary::~ImageCodecLibrary() {
    if (handle_ != nullptr) dlclose(handle_);
}

void ImageCodecLibrary::load() {
    std::call_once(once_, [this] {
        handle_ = dlopen(soname_.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) {
            const char* reason = dlerror();
            log_error(
                "Image codec library could not be loaded; images cannot be read or written. "
                "library={}, reason={}",
                soname_, reason != nullptr ? reason : "unknown");
            return;
        }
        std::string missing;
        read_ = find_function<ReadFn>(handle_, kReadSymbol, "cv::imread", missing);
        write_ = find_function<WriteFn>(handle_, kWriteSymbol, "cv::imwrite", missing);
        encode_ = find_function<EncodeFn>(handle_, kEncodeSymbol, "cv::imencode", missing);
        decode_ = find_function<DecodeFn>(handle_, kDecodeSymbol, "cv::imdecode", missing);
        if (!missing.empty()) {
            log_error(
                "Image codec library lacks functions; those image operations fail. library={}, "
                "missing={}",
                soname_, missing);
        } else {
            log_debug("Image codec library loaded. library={}", soname_);
        }
    });
}

bool ImageCodecLibrary::available() {
    load();
    return read_ != nullptr && write_ != nullptr && encode_ != nullptr && decode_ != nullptr;
}

cv::Mat ImageCodecLibrary::imread(const std::string& filename, int flags) {
    load();
    return read_ != nullptr ? read_(filename, flags) : cv::Mat();
}

bool ImageCodecLibrary::imwrite(const std::string& filename, cv::InputArray img, const std::vector<int>& params) {
    load();
    return write_ != nullptr && write_(filename, img, params);
}

bool ImageCodecLibrary::imencode(const std::string& ext, cv::InputArray img, std::vector<uchar>& buf,
                                 const std::vector<int>& params) {
    load();
    return encode_ != nullptr && encode_(ext, img, buf, params);
}

cv::Mat ImageCodecLibrary::imdecode(cv::InputArray buf, int flags) {
    load();
    return decode_ != nullptr ? decode_(buf, flags) : cv::Mat();
}

}  // namespace detail

namespace {

detail::ImageCodecLibrary& codecs() {
    // Never destroyed: the codec library stays open for the life of the process, so no image
    // operation running during exit can meet a closed library.
    static detail::ImageCodecLibrary* const library = new detail::ImageCodecLibrary(QEL_IMGCODECS_SONAME);
    return *library;
}

// PNG the library writes and reads back itself goes through libpng here (the same bytes and
// pixels); everything else goes to the codec library.
bool is_png_extension(const std::string& ext) {
    std::string lower = ext;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower == ".png";
}

// The JPEG quality `params` of imencode ask for (the codec library's 95 when none); false for any
// other parameter, which the codec library reads.
bool jpeg_quality(const std::string& ext, const std::vector<int>& params, int& quality) {
    std::string lower = ext;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower != ".jpg" && lower != ".jpeg") return false;
    quality = 95;
    if (params.empty()) return true;
    if (params.size() != 2 || params[0] != cv::IMWRITE_JPEG_QUALITY) return false;
    quality = std::clamp(params[1], 0, 100);
    return true;
}

// The whole file at `path` (UTF-8); false when it cannot be read.
bool read_file(const std::string& path, std::vector<std::uint8_t>& bytes) {
    std::ifstream in(StringUtils::u8str_to_path(path), std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// True when the PNG in `bytes` has an eXIf chunk ahead of its image data (or its chunks cannot
// be walked): such a file is not read here.
bool png_has_exif(const std::vector<std::uint8_t>& bytes) {
    std::size_t at = 8;
    while (at + 8 <= bytes.size()) {
        const std::uint32_t length = (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
                                     (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
        const std::string type(reinterpret_cast<const char*>(bytes.data() + at + 4), 4);
        if (type == "eXIf") return true;
        if (type == "IDAT" || type == "IEND") return false;
        if (length > bytes.size() - at - 8 || bytes.size() - at - 8 - length < 4) return true;
        at += 12 + static_cast<std::size_t>(length);
    }
    return true;
}

}  // namespace

cv::Mat imread(const std::string& filename, int flags) {
    if (flags == cv::IMREAD_UNCHANGED) {
        cv::Mat image;
        if (base::read_png_file(filename, image) == base::PngResult::kDone) return image;
    } else if (flags == cv::IMREAD_COLOR) {
        // A PNG read in colour is the codec library's BGR: grey repeated into the three channels,
        // alpha dropped. One with EXIF data is left to the codec library, which may turn it.
        std::vector<std::uint8_t> bytes;
        cv::Mat image;
        if (read_file(filename, bytes) && !png_has_exif(bytes) &&
            base::decode_png(bytes.data(), bytes.size(), image) == base::PngResult::kDone) {
            if (image.channels() == 3) return image;
            cv::Mat colour;
            cv::cvtColor(image, colour, image.channels() == 1 ? cv::COLOR_GRAY2BGR : cv::COLOR_BGRA2BGR);
            return colour;
        }
    }
    return codecs().imread(filename, flags);
}

bool imwrite(const std::string& filename, cv::InputArray img, const std::vector<int>& params) {
    const std::size_t dot = filename.find_last_of("./");
    if (dot != std::string::npos && filename[dot] == '.' && is_png_extension(filename.substr(dot)) &&
        img.kind() == cv::_InputArray::MAT) {
        const base::PngResult written = base::write_png_file(filename, img.getMat(), params);
        if (written != base::PngResult::kNotHandled) return written == base::PngResult::kDone;
    }
    return codecs().imwrite(filename, img, params);
}

bool imencode(const std::string& ext, cv::InputArray img, std::vector<uchar>& buf, const std::vector<int>& params) {
    if (is_png_extension(ext) && img.kind() == cv::_InputArray::MAT) {
        if (base::encode_png(img.getMat(), params, buf) == base::PngResult::kDone) return true;
    }
    int quality = 0;
    if (img.kind() == cv::_InputArray::MAT && jpeg_quality(ext, params, quality)) {
        std::vector<std::uint8_t> bytes;
        if (base::encode_jpeg(img.getMat(), quality, bytes)) {
            buf = std::move(bytes);
            return true;
        }
    }
    return codecs().imencode(ext, img, buf, params);
}

cv::Mat imdecode(cv::InputArray buf, int flags) {
    if (flags == cv::IMREAD_UNCHANGED && buf.kind() == cv::_InputArray::STD_VECTOR) {
        const cv::Mat bytes = buf.getMat();
        if (bytes.isContinuous() && bytes.elemSize() == 1 && bytes.total() >= 8) {
            cv::Mat image;
            if (base::decode_png(bytes.data, bytes.total(), image) == base::PngResult::kDone) return image;
        }
    }
    return codecs().imdecode(buf, flags);
}

}  // namespace quarnel::utils
