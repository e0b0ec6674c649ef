// k-means clustering of three-channel samples that repeat a few values many times, as the pixels
// of a cell cut from a rule raster do (paper, ink and a few edge shades).
#pragma once

#include <opencv2/core.hpp>

namespace quarnel::utils {

// The clustering of cv::kmeans with KMEANS_PP_CENTERS, result for result: the same labels, the
// same centres and the same compactness, drawing the same numbers from cv::theRNG(). OpenCV
// measures every sample against every centre; this measures each distinct sample value once per
// centre and reuses the figure for the samples that repeat it, and keeps every sum in OpenCV's
// order so that no rounding differs.
//
// `samples` is N rows of three finite CV_32F values (1 <= k <= N); `labels` becomes N x 1
// CV_32S and `centers` k x 3 CV_32F. Returns the compactness of the kept attempt.
double cluster_repeated_samples(const cv::Mat& samples, int k, cv::TermCriteria criteria, int attempts, cv::Mat& labels,
                                cv::Mat& centers);

}  // namespace quarnel::utils
