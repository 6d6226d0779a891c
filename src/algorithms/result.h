// What a selection algorithm returns: the count it reports and, where the
// algorithm has them anyway, the seeds it chose and the spread it estimated.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quenor {

// Named values in order: what an algorithm reports beyond the common fields,
// which the front end writes as one object of the run record. Plain data, so
// the algorithms stay free of any record format.
struct detail_object;
struct detail_field {
    enum class kind { integer, real, text, objects, integers };
    std::string key;
    kind type = kind::integer;
    int64_t integer = 0;
    double real = 0.0;
    std::string text;
    std::vector<detail_object> objects;  // kind::objects: an array of objects
    std::vector<int64_t> integers;       // kind::integers: an array of integers
};
struct detail_object {
    std::vector<detail_field> fields;

    bool empty() const { return fields.empty(); }
    detail_object& add_integer(const std::string& key, int64_t v) {
        fields.push_back(detail_field{key, detail_field::kind::integer, v, 0.0, {}, {}, {}});
        return *this;
    }
    detail_object& add_real(const std::string& key, double v) {
        fields.push_back(detail_field{key, detail_field::kind::real, 0, v, {}, {}, {}});
        return *this;
    }
    detail_object& add_text(const std::string& key, const std::string& v) {
        fields.push_back(detail_field{key, detail_field::kind::text, 0, 0.0, v, {}, {}});
        return *this;
    }
    detail_object& add_objects(const std::string& key, std::vector<detail_object> v) {
        fields.push_back(detail_field{key, detail_field::kind::objects, 0, 0.0, {}, std::move(v), {}});
        return *this;
    }
    detail_object& add_integers(const std::string& key, std::vector<int64_t> v) {
        fields.push_back(detail_field{key, detail_field::kind::integers, 0, 0.0, {}, {}, std::move(v)});
        return *this;
    }
};

struct algorithm_result {
    int seed_count = 0;                   // the number of seeds the algorithm reports
    std::vector<int> seeds;               // in the order chosen (algorithms that choose seeds)
    std::vector<float> spread_after_each; // the estimate after each seed, aligned with seeds,
                                          // where the algorithm makes one
    std::vector<float> per_sample;        // algorithm 2: each instance's answer; 7: each sample's count
    bool target_reached = false;          // the algorithm's own stopping test was met
    float set_spread = -1.0f;             // the chosen set's estimate where no per-seed estimate
                                          // gives it (brute force); < 0: none
    // The chosen set's spread estimated on samples its choice did not read
    // (ris: its check's RR sets); < 0: none.
    double spread = -1.0;
    bool interrupted = false;             // cancelled: the seeds are those chosen by then
    detail_object details;                // the algorithm's own record object, where it has one
};

}  // namespace quenor
