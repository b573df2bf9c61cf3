/*
 * Holds the shared identity placement, built once and then reused.
 */
#include "WireframeRenderer/Style/GPURecords.hpp"

namespace rf {

const ObjectInstance& ObjectInstance::identity() {
    static const ObjectInstance instance{Float4x4::identity(), {1.0f, 1.0f, 1.0f, 1.0f}};
    return instance;
}

}  // namespace rf
