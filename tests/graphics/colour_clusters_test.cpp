// The colour clustering gives OpenCV's k-means result bit for bit: labels, centres, compactness
// and the generator's state after, on crops of few repeated colours and on scattered samples.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "graphics/colour_clusters.h"

namespace {

using quarnel::utils::cluster_repeated_samples;

struct Outcome {
    double compactness = 0.0;
    cv::Mat labels, centers;
    uint64_t rng_after = 0;
};

const cv::TermCriteria kCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 10, 1.0);

template <typename Fn>
Outcome run(const cv::Mat& samples, int k, uint64_t rng_state, Fn fn) {
    Outcome out;
    cv::theRNG().state = rng_state;
    out.compactness = fn(samples, k, out.labels, out.centers);
    out.rng_after = cv::theRNG().state;
    return out;
}

// Same bits, not merely close values: the centres decide a colour written to the output.
void expect_same(const Outcome& ours, const Outcome& opencv, const std::string& what) {
    EXPECT_EQ(std::memcmp(&ours.compactness, &opencv.compactness, sizeof(double)), 0)
        << what << ": " << ours.compactness << " vs " << opencv.compactness;
    EXPECT_EQ(ours.rng_after, opencv.rng_after) << what;
    ASSERT_EQ(ours.labels.total(), opencv.labels.total()) << what;
    ASSERT_EQ(ours.labels.type(), CV_32S) << what;
    EXPECT_EQ(std::memcmp(ours.labels.data, opencv.labels.data, ours.labels.total() * sizeof(int)), 0) << what;
    ASSERT_EQ(ours.centers.rows, opencv.centers.rows) << what;
    ASSERT_EQ(ours.centers.cols, 3) << what;
    for (int r = 0; r < ours.centers.rows; ++r) {
        EXPECT_EQ(std::memcmp(ours.centers.ptr<float>(r), opencv.centers.ptr<float>(r), 3 * sizeof(float)), 0)
            << what << ": centre " << r;
    }
}

// HSV samples of a BGR crop, as the dominant-colour measure feeds them.
cv::Mat hsv_samples(const cv::Mat& bgr) {
    cv::Mat hsv;
    cv::cvtColor(bgr, hsv, cv::COLOR_BGR2HSV);
    cv::Mat samples;
    hsv.reshape(1, hsv.rows * hsv.cols).convertTo(samples, CV_32F);
    return samples;
}

void compare(const cv::Mat& samples, const std::string& what) {
    const int max_k = std::min(samples.rows, 4);
    for (int k = 1; k <= max_k; ++k) {
        for (uint64_t state : {0x5DEECE66DULL, 1ULL, 0xFFFFFFFFFFFFULL}) {
            const auto ours = run(samples, k, state, [k](const cv::Mat& s, int kk, cv::Mat& l, cv::Mat& c) {
                return cluster_repeated_samples(s, kk, kCriteria, k, l, c);
            });
            const auto opencv = run(samples, k, state, [k](const cv::Mat& s, int kk, cv::Mat& l, cv::Mat& c) {
                return cv::kmeans(s, kk, l, kCriteria, k, cv::KMEANS_PP_CENTERS, c);
            });
            expect_same(ours, opencv, what + " k=" + std::to_string(k) + " state=" + std::to_string(state));
        }
    }
}

TEST(ColourClustersTest, RuleRasterCropsClusterAsOpenCvDoes) {
    // A white cell with dark rules along two edges, a grey rule inside and anti-aliased shades.
    cv::Mat cell(31, 87, CV_8UC3, cv::Scalar(255, 255, 255));
    cell.row(0).setTo(cv::Scalar(0, 0, 0));
    cell.col(86).setTo(cv::Scalar(0, 0, 0));
    cv::line(cell, {3, 20}, {80, 22}, cv::Scalar(90, 90, 90), 1, cv::LINE_AA);
    compare(hsv_samples(cell), "ruled cell");

    // A filled header cell with white and coloured rules.
    cv::Mat header(24, 60, CV_8UC3, cv::Scalar(200, 150, 40));
    header.row(23).setTo(cv::Scalar(255, 255, 255));
    header.col(0).setTo(cv::Scalar(0, 0, 200));
    compare(hsv_samples(header), "filled cell");

    // One colour only, two colours only, and fewer samples than clusters would want.
    compare(hsv_samples(cv::Mat(10, 10, CV_8UC3, cv::Scalar(12, 34, 56))), "uniform");
    cv::Mat two(6, 7, CV_8UC3, cv::Scalar(255, 255, 255));
    two.at<cv::Vec3b>(5, 6) = cv::Vec3b(0, 0, 0);
    compare(hsv_samples(two), "one dark pixel");
    compare(hsv_samples(cv::Mat(1, 3, CV_8UC3, cv::Scalar(1, 2, 3))), "three samples");
    cv::Mat pair(1, 2, CV_8UC3, cv::Scalar(0, 0, 0));
    pair.at<cv::Vec3b>(0, 1) = cv::Vec3b(255, 255, 255);
    compare(hsv_samples(pair), "two samples");
}

TEST(ColourClustersTest, ScatteredSamplesClusterAsOpenCvDoes) {
    cv::RNG rng(77);
    for (int round = 0; round < 12; ++round) {
        // A gradient with noise: hundreds of distinct values, some repeated.
        cv::Mat crop(20 + round, 30 + 3 * round, CV_8UC3);
        for (int y = 0; y < crop.rows; ++y) {
            for (int x = 0; x < crop.cols; ++x) {
                crop.at<cv::Vec3b>(y, x) =
                    cv::Vec3b(static_cast<uint8_t>(x * 8 + rng.uniform(0, 3 + round)), static_cast<uint8_t>(y * 10),
                              static_cast<uint8_t>(rng.uniform(0, 256)));
            }
        }
        compare(hsv_samples(crop), "gradient " + std::to_string(round));
    }
    // A crop so large that the sums of its channel values pass 2^24 and round in a float.
    cv::Mat large(300, 260, CV_8UC3, cv::Scalar(255, 255, 255));
    large.row(0).setTo(cv::Scalar(0, 0, 0));
    cv::line(large, {0, 150}, {259, 170}, cv::Scalar(40, 200, 90), 3, cv::LINE_AA);
    compare(hsv_samples(large), "large crop");
    // Non-integral values, where every centre sum rounds.
    cv::Mat samples(500, 3, CV_32F);
    rng.fill(samples, cv::RNG::UNIFORM, -1000.0, 1000.0);
    compare(samples, "uniform floats");
}

}  // namespace
