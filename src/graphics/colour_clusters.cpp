// Built with -ffp-contract=off: a fused multiply-add would round the distances differently from
// OpenCV's and change which centre a sample joins.

#include "graphics/colour_clusters.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

namespace quarnel::utils {

namespace {

constexpr int kDims = 3;
constexpr int kPlusPlusTrials = 3;  // candidate centres tried for each further seed

using Value = std::array<float, kDims>;

// Squared distance, summed in OpenCV's order for three values.
float squared_distance(const float* a, const float* b) {
    float d = 0.0f;
    for (int j = 0; j < kDims; ++j) {
        const float t = a[j] - b[j];
        d += t * t;
    }
    return d;
}

// The distinct values of the samples, and for each sample the index of its value.
struct DistinctValues {
    std::vector<Value> values;
    std::vector<int> of_sample;
};

struct ValueKey {
    uint32_t bits[kDims];
    bool operator==(const ValueKey& o) const {
        return bits[0] == o.bits[0] && bits[1] == o.bits[1] && bits[2] == o.bits[2];
    }
};

DistinctValues distinct_values(const cv::Mat& samples) {
    const int n = samples.rows;
    DistinctValues out;
    out.of_sample.resize(static_cast<std::size_t>(n));
    std::size_t size = 16;
    while (size < 2 * static_cast<std::size_t>(n)) size *= 2;
    std::vector<int> slots(size, -1);
    std::vector<ValueKey> keys;
    ValueKey previous{};
    int previous_id = -1;
    for (int i = 0; i < n; ++i) {
        const float* p = samples.ptr<float>(i);
        ValueKey key;
        std::memcpy(key.bits, p, sizeof(key.bits));
        // Runs of one colour along a row are the common case.
        if (previous_id >= 0 && key == previous) {
            out.of_sample[static_cast<std::size_t>(i)] = previous_id;
            continue;
        }
        uint64_t h = 1469598103934665603ULL;
        for (uint32_t word : key.bits) {
            h ^= word;
            h *= 1099511628211ULL;
        }
        std::size_t slot = static_cast<std::size_t>(h ^ (h >> 29)) & (size - 1);
        int id = -1;
        for (;;) {
            const int at = slots[slot];
            if (at < 0) {
                id = static_cast<int>(out.values.size());
                slots[slot] = id;
                keys.push_back(key);
                out.values.push_back(Value{p[0], p[1], p[2]});
                break;
            }
            if (keys[static_cast<std::size_t>(at)] == key) {
                id = at;
                break;
            }
            slot = (slot + 1) & (size - 1);
        }
        out.of_sample[static_cast<std::size_t>(i)] = id;
        previous = key;
        previous_id = id;
    }
    return out;
}

// The cluster of every sample. An assignment gives all samples of one value one cluster, and the
// labels are then kept per value; they are spelled out sample by sample once an empty cluster
// takes a single sample of a value away.
struct Labels {
    std::vector<int> of_value;
    std::vector<int> of_sample;
    bool per_sample = false;
};

class Clustering {
public:
    Clustering(const cv::Mat& samples, int k)
        : samples_(samples), n_(samples.rows), k_(k), distinct_(distinct_values(samples)), d_(distinct_.values.size()) {
        count_.assign(d_, 0);
        for (int v : distinct_.of_sample) ++count_[static_cast<std::size_t>(v)];
        // Whole numbers of small size (8-bit colour channels): a squared distance between two
        // samples is a whole number a float holds exactly, and so is every sum of them a double
        // holds, whatever the order of the sum. A sum of sample values stays exact in a float
        // while it stays below 2^24.
        bool whole = true;
        float largest = 0.0f;
        for (const Value& value : distinct_.values) {
            for (float x : value) {
                if (!(std::fabs(x) <= kLargestWhole) || x != std::nearbyint(x)) whole = false;
                if (whole) largest = std::max(largest, std::fabs(x));
            }
        }
        whole_distances_ = whole && n_ < (1 << 29);
        whole_sums_ = whole && static_cast<double>(n_) * static_cast<double>(largest) < 16777216.0;
        if (whole_sums_) {
            whole_values_.resize(d_);
            for (std::size_t v = 0; v < d_; ++v) {
                for (int j = 0; j < kDims; ++j) whole_values_[v][j] = static_cast<int32_t>(distinct_.values[v][j]);
            }
        }
    }

    // Seeds by k-means++: each further seed is the best of a few candidates drawn with a
    // probability that grows with the squared distance to the nearest seed so far. The distance
    // of a sample to the nearest seed depends on its value alone, so it is kept per value.
    void seed(float* centers, cv::RNG& rng) {
        std::vector<float> buffer(3 * d_);
        float* dist = buffer.data();
        float* tdist = dist + d_;
        float* tdist2 = tdist + d_;
        std::vector<int> chosen(static_cast<std::size_t>(k_));
        std::vector<float> to_value(d_);

        chosen[0] = static_cast<int>(static_cast<unsigned>(rng) % static_cast<unsigned>(n_));
        distances_to_sample(chosen[0], to_value);
        std::copy(to_value.begin(), to_value.end(), dist);
        double sum0 = sum_over_samples(dist);
        for (int c = 1; c < k_; ++c) {
            double best_sum = DBL_MAX;
            int best_center = -1;
            running_sums(dist);
            for (int trial = 0; trial < kPlusPlusTrials; ++trial) {
                const int ci = draw_sample(static_cast<double>(rng) * sum0, dist);
                distances_to_sample(ci, to_value);
                for (std::size_t v = 0; v < d_; ++v) tdist2[v] = std::min(to_value[v], dist[v]);
                const double s = sum_over_samples(tdist2);
                if (s < best_sum) {
                    best_sum = s;
                    best_center = ci;
                    std::swap(tdist, tdist2);
                }
            }
            if (best_center < 0) throw std::invalid_argument("colour clustering needs finite samples");
            chosen[static_cast<std::size_t>(c)] = best_center;
            sum0 = best_sum;
            std::swap(dist, tdist);
        }
        for (int c = 0; c < k_; ++c) {
            const float* src = samples_.ptr<float>(chosen[static_cast<std::size_t>(c)]);
            std::copy(src, src + kDims, centers + c * kDims);
        }
    }

    // Every centre the mean of its samples; an empty cluster takes the sample of the biggest
    // cluster farthest from that cluster's mean. `max_center_shift` grows to the largest squared
    // move of a centre.
    void update_centers(float* centers, const float* old_centers, Labels& labels, double& max_center_shift) {
        std::fill(centers, centers + k_ * kDims, 0.0f);
        std::vector<int> counters(static_cast<std::size_t>(k_), 0);
        if (whole_sums_) {
            // Every partial sum is a whole number below 2^24, which the float sum holds exactly:
            // the sums may be taken value by value.
            std::vector<int32_t> sums(static_cast<std::size_t>(k_) * kDims, 0);
            if (!labels.per_sample) {
                for (std::size_t v = 0; v < d_; ++v) {
                    const int c = labels.of_value[v];
                    int32_t* sum = sums.data() + c * kDims;
                    for (int j = 0; j < kDims; ++j) sum[j] += count_[v] * whole_values_[v][static_cast<std::size_t>(j)];
                    counters[static_cast<std::size_t>(c)] += count_[v];
                }
            } else {
                for (int i = 0; i < n_; ++i) {
                    const auto& value = whole_values_[value_of(i)];
                    const int c = labels.of_sample[static_cast<std::size_t>(i)];
                    int32_t* sum = sums.data() + c * kDims;
                    for (int j = 0; j < kDims; ++j) sum[j] += value[static_cast<std::size_t>(j)];
                    counters[static_cast<std::size_t>(c)]++;
                }
            }
            for (std::size_t x = 0; x < sums.size(); ++x) centers[x] = static_cast<float>(sums[x]);
        } else {
            spell_out(labels);
            for (int i = 0; i < n_; ++i) {
                const float* sample = samples_.ptr<float>(i);
                const int c = labels.of_sample[static_cast<std::size_t>(i)];
                float* center = centers + c * kDims;
                for (int j = 0; j < kDims; ++j) center[j] += sample[j];
                counters[static_cast<std::size_t>(c)]++;
            }
        }
        std::vector<float> to_base;
        for (int c = 0; c < k_; ++c) {
            if (counters[static_cast<std::size_t>(c)] != 0) continue;
            spell_out(labels);
            to_base.resize(d_);
            int max_k = 0;
            for (int k1 = 1; k1 < k_; ++k1) {
                if (counters[static_cast<std::size_t>(max_k)] < counters[static_cast<std::size_t>(k1)]) max_k = k1;
            }
            float* base_center = centers + max_k * kDims;
            float mean[kDims];
            const float scale = 1.f / static_cast<float>(counters[static_cast<std::size_t>(max_k)]);
            for (int j = 0; j < kDims; ++j) mean[j] = base_center[j] * scale;
            for (std::size_t v = 0; v < d_; ++v) to_base[v] = squared_distance(distinct_.values[v].data(), mean);
            double max_dist = 0.0;
            int farthest = -1;
            for (int i = 0; i < n_; ++i) {
                if (labels.of_sample[static_cast<std::size_t>(i)] != max_k) continue;
                const double d = to_base[value_of(i)];
                if (max_dist <= d) {
                    max_dist = d;
                    farthest = i;
                }
            }
            counters[static_cast<std::size_t>(max_k)]--;
            counters[static_cast<std::size_t>(c)]++;
            labels.of_sample[static_cast<std::size_t>(farthest)] = c;
            const float* sample = samples_.ptr<float>(farthest);
            float* cur_center = centers + c * kDims;
            for (int j = 0; j < kDims; ++j) {
                base_center[j] -= sample[j];
                cur_center[j] += sample[j];
            }
        }
        for (int c = 0; c < k_; ++c) {
            float* center = centers + c * kDims;
            const float scale = 1.f / static_cast<float>(counters[static_cast<std::size_t>(c)]);
            for (int j = 0; j < kDims; ++j) center[j] *= scale;
            double dist = 0.0;
            const float* old_center = old_centers + c * kDims;
            for (int j = 0; j < kDims; ++j) {
                const double t = center[j] - old_center[j];
                dist += t * t;
            }
            max_center_shift = std::max(max_center_shift, dist);
        }
    }

    // Each sample joins its nearest centre (the first of equals), which its value decides.
    void assign(const float* centers, Labels& labels) const {
        labels.of_value.resize(d_);
        for (std::size_t v = 0; v < d_; ++v) {
            int k_best = 0;
            double min_dist = DBL_MAX;
            for (int c = 0; c < k_; ++c) {
                const double dist = squared_distance(distinct_.values[v].data(), centers + c * kDims);
                if (min_dist > dist) {
                    min_dist = dist;
                    k_best = c;
                }
            }
            labels.of_value[v] = k_best;
        }
        labels.per_sample = false;
    }

    // Sum of the squared distances of the samples to their centres, summed as cv::sum does.
    double compactness(const float* centers, const Labels& labels) {
        std::vector<float> to_center(d_ * static_cast<std::size_t>(k_));
        for (std::size_t v = 0; v < d_; ++v) {
            for (int c = 0; c < k_; ++c) {
                to_center[v * static_cast<std::size_t>(k_) + static_cast<std::size_t>(c)] =
                    squared_distance(distinct_.values[v].data(), centers + c * kDims);
            }
        }
        std::vector<double>& dists = dists_;  // every entry is written below
        dists.resize(static_cast<std::size_t>(n_));
        for (int i = 0; i < n_; ++i) {
            const std::size_t v = value_of(i);
            const int c = labels.per_sample ? labels.of_sample[static_cast<std::size_t>(i)] : labels.of_value[v];
            dists[static_cast<std::size_t>(i)] =
                to_center[v * static_cast<std::size_t>(k_) + static_cast<std::size_t>(c)];
        }
        return cv::sum(cv::Mat(cv::Size(n_, 1), CV_64F, dists.data()))[0];
    }

    std::size_t distinct_count() const { return d_; }

    // The labels of every sample, one by one.
    void spell_out(Labels& labels) const {
        if (labels.per_sample) return;
        labels.of_sample.resize(static_cast<std::size_t>(n_));
        for (int i = 0; i < n_; ++i) labels.of_sample[static_cast<std::size_t>(i)] = labels.of_value[value_of(i)];
        labels.per_sample = true;
    }

private:
    static constexpr float kLargestWhole = 1024.0f;

    // The sum in sample order of a figure kept per value, as a double accumulates it.
    double sum_over_samples(const float* per_value) const {
        double s = 0.0;
        if (whole_distances_) {
            // Whole numbers: the sum is exact in any order.
            for (std::size_t v = 0; v < d_; ++v) {
                s += static_cast<double>(count_[v]) * static_cast<double>(per_value[v]);
            }
            return s;
        }
        for (int v : distinct_.of_sample) s += per_value[static_cast<std::size_t>(v)];
        return s;
    }

    // With whole distances, the running sums of the figures in sample order, for the draws.
    void running_sums(const float* per_value) {
        if (!whole_distances_) return;
        running_.resize(static_cast<std::size_t>(n_));
        int64_t reached = 0;
        for (int i = 0; i < n_; ++i) {
            reached += static_cast<int64_t>(per_value[value_of(i)]);
            running_[static_cast<std::size_t>(i)] = reached;
        }
    }

    // The first sample at which the running sum of the figures reaches `p` (the last sample when
    // none does), as OpenCV walks it by taking each figure off `p` in turn.
    int draw_sample(double p, const float* per_value) const {
        if (whole_distances_) {
            // Taking a whole number off a positive double below 2^53 is exact, so the walk stops
            // where the exact running sum first reaches `p`; the running sums only grow.
            const auto end = running_.begin() + (n_ - 1);
            const auto at = std::partition_point(running_.begin(), end,
                                                 [p](int64_t reached) { return static_cast<double>(reached) < p; });
            return static_cast<int>(at - running_.begin());
        }
        int ci = 0;
        for (; ci < n_ - 1; ++ci) {
            p -= per_value[value_of(ci)];
            if (p <= 0) break;
        }
        return ci;
    }

    std::size_t value_of(int sample) const {
        return static_cast<std::size_t>(distinct_.of_sample[static_cast<std::size_t>(sample)]);
    }

    void distances_to_sample(int sample, std::vector<float>& to_value) const {
        const float* row = samples_.ptr<float>(sample);
        for (std::size_t v = 0; v < d_; ++v) to_value[v] = squared_distance(distinct_.values[v].data(), row);
    }

    const cv::Mat& samples_;
    int n_;
    int k_;
    DistinctValues distinct_;
    std::size_t d_;
    std::vector<int> count_;  // samples of each value
    bool whole_distances_ = false;
    bool whole_sums_ = false;
    std::vector<std::array<int32_t, kDims>> whole_values_;
    std::vector<int64_t> running_;
    std::vector<double> dists_;
};

}  // namespace

double cluster_repeated_samples(const cv::Mat& samples, int k, cv::TermCriteria criteria, int attempts, cv::Mat& labels,
                                cv::Mat& centers) {
    CV_Assert(samples.dims == 2 && samples.type() == CV_32F && samples.cols == kDims && k > 0);
    const int n = samples.rows;
    CV_Assert(n >= k);
    attempts = std::max(attempts, 1);
    double epsilon = (criteria.type & cv::TermCriteria::EPS) ? std::max(criteria.epsilon, 0.) : FLT_EPSILON;
    epsilon *= epsilon;
    int max_count = (criteria.type & cv::TermCriteria::COUNT) ? std::min(std::max(criteria.maxCount, 2), 100) : 100;
    if (k == 1) {
        attempts = 1;
        max_count = 2;
    }

    Clustering clustering(samples, k);
    cv::RNG& rng = cv::theRNG();
    std::vector<float> current(static_cast<std::size_t>(k) * kDims), previous(current.size()), best(current.size());
    Labels work, best_labels;
    double best_compactness = DBL_MAX;
    for (int a = 0; a < attempts; ++a) {
        double compactness = 0.0;
        for (int iter = 0;;) {
            double max_center_shift = iter == 0 ? DBL_MAX : 0.0;
            std::swap(current, previous);
            if (iter == 0) {
                clustering.seed(current.data(), rng);
            } else {
                clustering.update_centers(current.data(), previous.data(), work, max_center_shift);
            }
            const bool last = ++iter == std::max(max_count, 2) || max_center_shift <= epsilon;
            if (last) {
                // The labels stay as they are on the last round, so that no cluster empties.
                compactness = clustering.compactness(current.data(), work);
                break;
            }
            clustering.assign(current.data(), work);
        }
        if (compactness < best_compactness) {
            best_compactness = compactness;
            best = current;
            best_labels = work;
        }
    }
    if (best_labels.of_value.empty()) {
        // No attempt came out finite (only overflowing samples do that): everything in the first
        // cluster.
        best_labels.of_value.assign(clustering.distinct_count(), 0);
        best_labels.per_sample = false;
    }
    clustering.spell_out(best_labels);
    labels.create(n, 1, CV_32S);
    std::copy(best_labels.of_sample.begin(), best_labels.of_sample.end(), labels.ptr<int>(0));
    centers.create(k, kDims, CV_32F);
    for (int c = 0; c < k; ++c)
        std::copy(best.begin() + c * kDims, best.begin() + (c + 1) * kDims, centers.ptr<float>(c));
    return best_compactness;
}

}  // namespace quarnel::utils
