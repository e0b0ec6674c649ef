#pragma once
// Mean structural similarity (SSIM) of two grey pictures of one size: Gaussian window 11,
// sigma 1.5, the usual constants for 8-bit levels. Shared by the similarity benchmarks.

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace qel_bench {

inline double mean_ssim(const cv::Mat& a8, const cv::Mat& b8) {
    const double c1 = 6.5025, c2 = 58.5225;  // (0.01 * 255)^2, (0.03 * 255)^2
    cv::Mat a, b;
    a8.convertTo(a, CV_64F);
    b8.convertTo(b, CV_64F);
    const cv::Size window(11, 11);
    cv::Mat mu_a, mu_b, aa, bb, ab;
    cv::GaussianBlur(a, mu_a, window, 1.5);
    cv::GaussianBlur(b, mu_b, window, 1.5);
    cv::GaussianBlur(a.mul(a), aa, window, 1.5);
    cv::GaussianBlur(b.mul(b), bb, window, 1.5);
    cv::GaussianBlur(a.mul(b), ab, window, 1.5);
    const cv::Mat mu_aa = mu_a.mul(mu_a), mu_bb = mu_b.mul(mu_b), mu_ab = mu_a.mul(mu_b);
    const cv::Mat var_a = aa - mu_aa, var_b = bb - mu_bb, cov = ab - mu_ab;
    cv::Mat num = (2 * mu_ab + c1).mul(2 * cov + c2);
    cv::Mat den = (mu_aa + mu_bb + c1).mul(var_a + var_b + c2);
    cv::Mat map;
    cv::divide(num, den, map);
    return cv::mean(map)[0];
}

}  // namespace qel_bench
