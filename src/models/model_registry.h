// The diffusion models a run can name, and Quenor's config model numbers.
#pragma once
#include <string>
#include <vector>

#include "models/diffusion_model.h"
#include "models/model.h"

namespace quenor {

// The built-in models, each defined in its own file.
const diffusion_model& ic_model();  // ic_model.cpp
const diffusion_model& lt_model();  // lt_model.cpp

// A set of models by name, in the order added. A value: extending a copy
// leaves the original as it was.
class model_registry {
public:
    model_registry() = default;
    model_registry(std::initializer_list<const diffusion_model*> models);

    // Adds a model; one with the name of a model already held is rejected.
    void add(const diffusion_model* model);
    // The model of that name, or null.
    const diffusion_model* find(const std::string& name) const;
    // The names, joined by `sep`, in the order added.
    std::string names(const char* sep) const;

    std::vector<const diffusion_model*>::const_iterator begin() const { return models_.begin(); }
    std::vector<const diffusion_model*>::const_iterator end() const { return models_.end(); }
    std::size_t size() const { return models_.size(); }

private:
    std::vector<const diffusion_model*> models_;
};

// The built-in table: ic, then lt. Immutable.
const model_registry& builtin_models();

// A model number of config.txt as a model of the registry and the rule that
// gives the edges their values: 1 is ic with the levels, 2 lt with the
// in-degree weights, any other number lt with every weight 0.
struct classic_model_row {
    const char* model;
    edge_weights weights;
};
classic_model_row classic_model(int model_n);

}  // namespace quenor
