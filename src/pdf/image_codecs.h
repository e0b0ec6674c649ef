// OpenCV's image codecs, opened on first use.
//
// OpenCV's codec library brings a long chain of format libraries with it (GDAL, GDCM, netCDF and
// over a hundred more); linking it would make every process that merely loads this library pay
// for loading them. The library calls these wrappers instead: the codec library is opened by its
// shared-object name on the first image read or write, and OpenCV's functions are found in it.
//
// The wrappers take the same arguments and defaults as OpenCV's functions and behave the same,
// OpenCV's exceptions included. When the codec library, or one of its functions, cannot be found
// they return an empty image or false, and the failure is logged once (at the first use).
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>  // the IMREAD_/IMWRITE_ flag values; nothing here links to it

namespace quarnel::utils {

cv::Mat imread(const std::string& filename, int flags = cv::IMREAD_COLOR);
bool imwrite(const std::string& filename, cv::InputArray img, const std::vector<int>& params = std::vector<int>());
bool imencode(const std::string& ext, cv::InputArray img, std::vector<uchar>& buf,
              const std::vector<int>& params = std::vector<int>());
cv::Mat imdecode(cv::InputArray buf, int flags);

namespace detail {

// One codec library opened (at the first call of any member) by `soname`. The functions above use
// a process-wide instance naming the library found when the project was configured; other
// instances are for tests.
class ImageCodecLibrary {
public:
    explicit ImageCodecLibrary(std::string soname);
    ~ImageCodecLibrary();
    ImageCodecLibrary(const ImageCodecLibrary&) = delete;
    ImageCodecLibrary& operator=(const ImageCodecLibrary&) = delete;

    bool available();
    cv::Mat imread(const std::string& filename, int flags);
    bool imwrite(const std::string& filename, cv::InputArray img, const std::vector<int>& params);
    bool imencode(const std::string& ext, cv::InputArray img, std::vector<uchar>& buf, const std::vector<int>& params);
    cv::Mat imdecode(cv::InputArray buf, int flags);

    using ReadFn = cv::Mat (*)(const std::string&, int);
    using WriteFn = bool (*)(const std::string&, cv::InputArray, const std::vector<int>&);
    using EncodeFn = bool (*)(const std::string&, cv::InputArray, std::vector<uchar>&, const std::vector<int>&);
    using DecodeFn = cv::Mat (*)(cv::InputArray, int);

private:
    void load();

    std::string soname_;
    std::once_flag once_;
    void* handle_ = nullptr;
    ReadFn read_ = nullptr;
    WriteFn write_ = nullptr;
    EncodeFn encode_ = nullptr;
    DecodeFn decode_ = nullptr;
};

}  // namespace detail
}  // namespace quarnel::utils
