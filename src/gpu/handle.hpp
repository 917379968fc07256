#pragma once
// Move-only owners of webgpu.h objects. Each alias releases its object with
// the matching wgpu*Release; clone() takes another reference (wgpu*AddRef),
// which is how a Frame or Session keeps the shared device and queue.
//
//   gpu::Texture t = ...;        // owns one reference
//   WGPUTexture raw = t.get();   // borrowed, valid while t lives
//   gpu::Device d2 = ctx.device.clone();
//   t.destroy();                 // frees GPU memory early (textures, buffers, query sets)
//
// In a child forked after GPU use, reset() and destroy() leave the object to
// the parent's driver and only forget it ("gpu/fork_guard.hpp").
#include <type_traits>
#include <utility>

#include "gpu/fork_guard.hpp"
#include "webgpu.h"
#include "wgpu.h"

namespace mervane::gpu {

template <class T>
struct HandleTraits;

#define MERVANE_GPU_HANDLE_TRAITS(Type)                     \
  template <>                                                     \
  struct HandleTraits<WGPU##Type> {                               \
    static void add_ref(WGPU##Type h) { wgpu##Type##AddRef(h); }  \
    static void release(WGPU##Type h) { wgpu##Type##Release(h); } \
  };

MERVANE_GPU_HANDLE_TRAITS(Instance)
MERVANE_GPU_HANDLE_TRAITS(Adapter)
MERVANE_GPU_HANDLE_TRAITS(Device)
MERVANE_GPU_HANDLE_TRAITS(Queue)
MERVANE_GPU_HANDLE_TRAITS(Buffer)
MERVANE_GPU_HANDLE_TRAITS(Texture)
MERVANE_GPU_HANDLE_TRAITS(TextureView)
MERVANE_GPU_HANDLE_TRAITS(Sampler)
MERVANE_GPU_HANDLE_TRAITS(ShaderModule)
MERVANE_GPU_HANDLE_TRAITS(BindGroupLayout)
MERVANE_GPU_HANDLE_TRAITS(BindGroup)
MERVANE_GPU_HANDLE_TRAITS(PipelineLayout)
MERVANE_GPU_HANDLE_TRAITS(RenderPipeline)
MERVANE_GPU_HANDLE_TRAITS(ComputePipeline)
MERVANE_GPU_HANDLE_TRAITS(CommandEncoder)
MERVANE_GPU_HANDLE_TRAITS(CommandBuffer)
MERVANE_GPU_HANDLE_TRAITS(RenderPassEncoder)
MERVANE_GPU_HANDLE_TRAITS(ComputePassEncoder)
MERVANE_GPU_HANDLE_TRAITS(RenderBundle)
MERVANE_GPU_HANDLE_TRAITS(RenderBundleEncoder)
MERVANE_GPU_HANDLE_TRAITS(QuerySet)
MERVANE_GPU_HANDLE_TRAITS(Surface)

#undef MERVANE_GPU_HANDLE_TRAITS

template <class T>
class Handle {
 public:
  Handle() = default;
  // Takes over one reference (may be null).
  explicit Handle(T raw) : h_(raw) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
  Handle& operator=(Handle&& o) noexcept {
    if (this != &o) {
      reset();
      h_ = std::exchange(o.h_, nullptr);
    }
    return *this;
  }
  ~Handle() { reset(); }

  // A second owner of the same object.
  Handle clone() const {
    if (h_) HandleTraits<T>::add_ref(h_);
    return Handle(h_);
  }
  T get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  T release() { return std::exchange(h_, nullptr); }
  void reset() {
    T h = std::exchange(h_, nullptr);
    if (h && !forked_after_gpu_use()) HandleTraits<T>::release(h);
  }
  // Frees the GPU memory now (other owners see a destroyed object).
  void destroy()
    requires(std::is_same_v<T, WGPUTexture> || std::is_same_v<T, WGPUBuffer> ||
             std::is_same_v<T, WGPUQuerySet>)
  {
    if (!h_ || forked_after_gpu_use()) return;
    if constexpr (std::is_same_v<T, WGPUTexture>) wgpuTextureDestroy(h_);
    else if constexpr (std::is_same_v<T, WGPUBuffer>) wgpuBufferDestroy(h_);
    else wgpuQuerySetDestroy(h_);
  }

 private:
  T h_ = nullptr;
};

using Instance = Handle<WGPUInstance>;
using Adapter = Handle<WGPUAdapter>;
using Device = Handle<WGPUDevice>;
using Queue = Handle<WGPUQueue>;
using Buffer = Handle<WGPUBuffer>;
using Texture = Handle<WGPUTexture>;
using TextureView = Handle<WGPUTextureView>;
using Sampler = Handle<WGPUSampler>;
using ShaderModule = Handle<WGPUShaderModule>;
using BindGroupLayout = Handle<WGPUBindGroupLayout>;
using BindGroup = Handle<WGPUBindGroup>;
using PipelineLayout = Handle<WGPUPipelineLayout>;
using RenderPipeline = Handle<WGPURenderPipeline>;
using ComputePipeline = Handle<WGPUComputePipeline>;
using CommandEncoder = Handle<WGPUCommandEncoder>;
using CommandBuffer = Handle<WGPUCommandBuffer>;
using RenderPassEncoder = Handle<WGPURenderPassEncoder>;
using ComputePassEncoder = Handle<WGPUComputePassEncoder>;
using RenderBundle = Handle<WGPURenderBundle>;
using RenderBundleEncoder = Handle<WGPURenderBundleEncoder>;
using QuerySet = Handle<WGPUQuerySet>;
using Surface = Handle<WGPUSurface>;

}  // namespace mervane::gpu
