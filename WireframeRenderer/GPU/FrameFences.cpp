#include "WireframeRenderer/GPU/FrameFences.hpp"

namespace rf {

FrameFences::FrameFences(const GLDevice& device, std::chrono::nanoseconds timeout)
    : timerQueries_(device.supportsTimerQueries()), timeout_(timeout) {
    if (!timerQueries_) return;
    for (Slot& slot : slots_) glGenQueries(1, &slot.query);
}

FrameFences::~FrameFences() {
    for (Slot& slot : slots_) {
        if (slot.fence != nullptr) glDeleteSync(slot.fence);
        if (slot.query != 0) glDeleteQueries(1, &slot.query);
    }
}

bool FrameFences::waitOnDriver(GLsync fence, std::chrono::nanoseconds timeout) {
    const GLenum status =
        glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, static_cast<GLuint64>(timeout.count()));
    return status == GL_ALREADY_SIGNALED || status == GL_CONDITION_SATISFIED;
}

void FrameFences::completeOldest(const Completion& completion) {
    Slot& slot = slots_[oldest_];
    glDeleteSync(slot.fence);
    slot.fence = nullptr;
    std::optional<double> seconds;
    if (slot.timing) {
        // The fence has signalled, so the result is normally there; if the driver is still
        // behind, this frame's time is skipped rather than waited for.
        GLint available = 0;
        glGetQueryObjectiv(slot.query, GL_QUERY_RESULT_AVAILABLE, &available);
        if (available != 0) {
            GLuint64 nanoseconds = 0;
            glGetQueryObjectui64v(slot.query, GL_QUERY_RESULT, &nanoseconds);
            seconds = static_cast<double>(nanoseconds) * 1e-9;
        }
        slot.timing = false;
    }
    const std::uint64_t frameIndex = slot.frameIndex;
    // The slot is free before the report goes out, as a completion frees its frame first.
    oldest_ = (oldest_ + 1) % capacity;
    --count_;
    if (completion) completion(frameIndex, seconds);
}

void FrameFences::collect(const Completion& completion) {
    while (count_ > 0 && wait_(slots_[oldest_].fence, std::chrono::nanoseconds(0))) {
        completeOldest(completion);
    }
}

bool FrameFences::acquire(const Completion& completion) {
    if (reserved_) return true;
    collect(completion);
    if (count_ == capacity) {
        if (!wait_(slots_[oldest_].fence, timeout_)) return false;
        completeOldest(completion);
    }
    reserved_ = true;
    return true;
}

void FrameFences::release() {
    if (!reserved_) return;
    Slot& slot = slots_[(oldest_ + count_) % capacity];
    if (slot.timing) {
        glEndQuery(GL_TIME_ELAPSED);
        slot.timing = false;
    }
    reserved_ = false;
}

void FrameFences::beginTimer() {
    if (!reserved_ || !timerQueries_) return;
    Slot& slot = slots_[(oldest_ + count_) % capacity];
    glBeginQuery(GL_TIME_ELAPSED, slot.query);
    slot.timing = true;
}

void FrameFences::commit(std::uint64_t frameIndex) {
    if (!reserved_) return;
    Slot& slot = slots_[(oldest_ + count_) % capacity];
    if (slot.timing) glEndQuery(GL_TIME_ELAPSED);
    slot.fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    slot.frameIndex = frameIndex;
    ++count_;
    reserved_ = false;
    // Sends the fence to the GPU now, so a later wait on it cannot wait on unsent work.
    glFlush();
}

}  // namespace rf
