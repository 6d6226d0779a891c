#include "models/model_registry.h"

#include <cstring>

#include "core/errors.h"

namespace quenor {

model_registry::model_registry(std::initializer_list<const diffusion_model*> models) {
    for (const diffusion_model* m : models) add(m);
}

void model_registry::add(const diffusion_model* model) {
    if (!model || !model->name) fail("A diffusion model needs a name.\n");
    if (find(model->name)) fail("The registry already holds a model named %s.\n", model->name);
    models_.push_back(model);
}

const diffusion_model* model_registry::find(const std::string& name) const {
    for (const diffusion_model* m : models_)
        if (name == m->name) return m;
    return nullptr;
}

std::string model_registry::names(const char* sep) const {
    std::string s;
    for (const diffusion_model* m : models_) {
        if (!s.empty()) s += sep;
        s += m->name;
    }
    return s;
}

const model_registry& builtin_models() {
    static const model_registry builtin{&ic_model(), &lt_model()};
    return builtin;
}

namespace {

struct classic_row {
    int model_n;
    classic_model_row row;
};

const classic_row CLASSIC[] = {
    {1, {"ic", edge_weights::ic_levels}},
    {2, {"lt", edge_weights::in_degree}},
};
const classic_model_row OTHER_CLASSIC = {"lt", edge_weights::none};

}  // namespace

classic_model_row classic_model(int model_n) {
    for (const classic_row& r : CLASSIC)
        if (r.model_n == model_n) return r.row;
    return OTHER_CLASSIC;
}

}  // namespace quenor
