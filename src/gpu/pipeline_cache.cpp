/*
 * Creates WebGPU objects on first request and returns the cached one afterwards. Each public
 * method calls Tables::find_or_make with its own map, its key and a lambda. The lambda converts
 * the key struct into a webgpu.h descriptor and creates the object through scoped(), which wraps
 * the call in an error scope. Keys are hashed by KeyHash and compared with their defaulted
 * operator==. The `made` set records the address of every object stored, and owns() checks it to
 * refuse modules and layouts in a key that this cache did not make.
 */
#include "gpu/pipeline_cache.hpp"

#include <bit>
#include <functional>
#include <mutex>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include "gpu/error_scope.hpp"
#include "gpu/resources.hpp"

namespace mervane::gpu {
namespace {

// Hash of a key's fields. Equality is the keys' own operator==, so a field
// left out here would only cost collisions, never a wrong match.
struct Hasher {
  size_t h = 0x9e3779b97f4a7c15u;

  // Folds one value into h. The shifts make the result depend on field order, so (a, b) and (b, a)
  // usually hash apart.
  void mix(size_t v) { h ^= v + 0x9e3779b97f4a7c15u + (h << 6) + (h >> 2); }
  void add(std::string_view s) { mix(std::hash<std::string_view>{}(s)); }
  // A float is hashed by its 32-bit pattern.
  void add(float f) { mix(std::bit_cast<uint32_t>(f)); }
  template <class T>
    requires(std::is_integral_v<T> || std::is_enum_v<T> || std::is_pointer_v<T>)
  void add(T v) {
    // A pointer is hashed by its address, so keys that name the same object hash alike. The object
    // it points to is never read.
    if constexpr (std::is_pointer_v<T>) mix(std::hash<const void*>{}(v));
    else mix(static_cast<size_t>(v));
  }
  // The presence flag goes in first, so an empty optional and one that holds a value mix different
  // inputs.
  template <class T>
  void add(const std::optional<T>& v) {
    add(v.has_value());
    if (v) add(*v);
  }
  // The size goes in first, so nested lists such as [[x], []] and [[], [x]] mix differently.
  template <class T>
  void add(const std::vector<T>& v) {
    add(v.size());
    for (const T& x : v) add(x);
  }
  template <class... T>
  void all(const T&... v) {
    (add(v), ...);
  }

  void add(const LayoutEntry& e) {
    all(e.binding, e.visibility, e.buffer, e.has_dynamic_offset, e.min_binding_size, e.sampler, e.texture,
        e.multisampled, e.storage_access, e.storage_format, e.view_dimension);
  }
  // The double value is hashed by its 64-bit pattern.
  void add(const OverrideConstant& c) { all(c.name, std::bit_cast<uint64_t>(c.value)); }
  void add(const VertexAttribute& a) { all(a.format, a.offset, a.location); }
  void add(const VertexBufferLayout& b) { all(b.stride, b.step_mode, b.attributes); }
  void add(const BlendComponent& c) { all(c.operation, c.src, c.dst); }
  void add(const Blend& b) { all(b.color, b.alpha); }
  void add(const ColorTarget& t) { all(t.format, t.blend, t.write_mask); }
  void add(const DepthState& d) {
    all(d.format, d.depth_write, d.compare, d.depth_bias, d.depth_bias_slope_scale, d.depth_bias_clamp);
  }
};

// Each key type has an overload that passes its fields, in order, to one fresh Hasher.
struct KeyHash {
  template <class... T>
  static size_t of(const T&... fields) {
    Hasher h;
    h.all(fields...);
    return h.h;
  }
  size_t operator()(const ShaderModuleKey& k) const { return of(k.label, k.wgsl); }
  size_t operator()(const BindGroupLayoutKey& k) const { return of(k.label, k.entries); }
  size_t operator()(const PipelineLayoutKey& k) const { return of(k.label, k.groups); }
  size_t operator()(const RenderPipelineKey& k) const {
    return of(k.label, k.layout, k.vertex_module, k.vertex_entry, k.vertex_buffers, k.fragment_module,
              k.fragment_entry, k.targets, k.constants, k.topology, k.strip_index_format, k.front_face,
              k.cull_mode, k.depth, k.sample_count, k.sample_mask, k.alpha_to_coverage);
  }
  size_t operator()(const ComputePipelineKey& k) const { return of(k.label, k.layout, k.module, k.entry); }
  size_t operator()(const SamplerKey& k) const {
    return of(k.label, k.address_u, k.address_v, k.address_w, k.mag_filter, k.min_filter, k.mipmap_filter,
              k.lod_min, k.lod_max, k.compare, k.max_anisotropy);
  }
};

// For example, what "sampler", label "s" and message "m" give: failed to create sampler "s": m.
Error creation_error(std::string_view what, const std::string& label, std::string_view message) {
  return Error{"failed to create " + std::string(what) + " \"" + label + "\": " + std::string(message)};
}

// A key names a module or layout that this cache did not make.
Error not_from_cache(std::string_view what, const std::string& label, std::string_view part) {
  return creation_error(what, label, std::string(part) + " was not made by this device's cache");
}

// Runs `create` inside an error scope; an error or a null object is the Error.
template <class Object, class Create>
Expected<Object> scoped(WGPUDevice device, std::string_view what, const std::string& label, Create create) {
  // The scope is opened before create() runs, so any error that the creation call raises is caught
  // here. create()'s result is wrapped in Object at once, so a failure path still releases it
  // through the handle's destructor.
  ErrorScope scope(device);
  Object object(create());
  if (auto e = scope.finish()) return creation_error(what, label, e->message);
  // A null object is a failure even when the scope reports no error.
  if (!object) return creation_error(what, label, "no object returned");
  return object;
}

// Copies every field of the entry. view_dimension goes only to the texture or storage-texture part
// whose binding is in use, and the other part keeps its zero value.
WGPUBindGroupLayoutEntry layout_entry(const LayoutEntry& e) {
  WGPUBindGroupLayoutEntry out{};
  out.binding = e.binding;
  out.visibility = e.visibility;
  out.buffer.type = e.buffer;
  out.buffer.hasDynamicOffset = e.has_dynamic_offset;
  out.buffer.minBindingSize = e.min_binding_size;
  out.sampler.type = e.sampler;
  out.texture.sampleType = e.texture;
  out.texture.multisampled = e.multisampled;
  out.storageTexture.access = e.storage_access;
  out.storageTexture.format = e.storage_format;
  if (e.texture != WGPUTextureSampleType_BindingNotUsed) out.texture.viewDimension = e.view_dimension;
  if (e.storage_access != WGPUStorageTextureAccess_BindingNotUsed)
    out.storageTexture.viewDimension = e.view_dimension;
  return out;
}

WGPUBlendComponent blend_component(const BlendComponent& c) {
  return WGPUBlendComponent{c.operation, c.src, c.dst};
}

}  // namespace

struct PipelineCache::Tables {
  std::mutex lookup;    // guards the maps and `made`
  std::mutex creation;  // one creation at a time (error scopes belong to the device)
  std::unordered_map<ShaderModuleKey, ShaderModule, KeyHash> modules;
  std::unordered_map<BindGroupLayoutKey, BindGroupLayout, KeyHash> group_layouts;
  std::unordered_map<PipelineLayoutKey, PipelineLayout, KeyHash> pipeline_layouts;
  std::unordered_map<RenderPipelineKey, RenderPipeline, KeyHash> render_pipelines;
  std::unordered_map<ComputePipelineKey, ComputePipeline, KeyHash> compute_pipelines;
  std::unordered_map<SamplerKey, Sampler, KeyHash> samplers;
  // Every object held. They live as long as the cache, so an address found
  // here is never that of an object made elsewhere.
  std::unordered_set<const void*> made;

  // A null pointer is never owned, so a key with a null layout or vertex module is refused.
  bool owns(const void* object) {
    std::lock_guard lock(lookup);
    return object && made.contains(object);
  }

  // On a hit, only `lookup` is held, and it returns a new reference. On a miss, `creation`
  // serialises makers, and the map is checked again because a thread that held `creation` first
  // may have stored the key meanwhile. make() runs without `lookup` held, because its lambdas call
  // owns(), which locks `lookup`, and std::mutex is not recursive. Other threads' hits can also go
  // ahead during a creation.
  template <class Key, class Object, class Make>
  Expected<Object> find_or_make(std::unordered_map<Key, Object, KeyHash>& map, const Key& key, Make make) {
    {
      std::lock_guard lock(lookup);
      if (auto it = map.find(key); it != map.end()) return it->second.clone();
    }
    std::lock_guard creating(creation);
    {
      std::lock_guard lock(lookup);  // another thread may have made it meanwhile
      if (auto it = map.find(key); it != map.end()) return it->second.clone();
    }
    Expected<Object> object = make();
    // A failed creation stores nothing, so the next lookup tries again.
    if (!object) return object;
    std::lock_guard lock(lookup);
    // The address is recorded before the object is stored. The emplace always inserts, because
    // only holders of `creation` add keys and this one was just found absent.
    made.insert(object->get());
    return map.emplace(key, std::move(object).value()).first->second.clone();
  }
};

// The cache holds its own reference to the device for its whole lifetime.
PipelineCache::PipelineCache(Device device) : device_(std::move(device)), tables_(std::make_unique<Tables>()) {}

PipelineCache::~PipelineCache() = default;

Expected<ShaderModule> PipelineCache::shader_module(const ShaderModuleKey& key) {
  // The label is part of the key, so the same WGSL under two labels makes two modules.
  return tables_->find_or_make(tables_->modules, key,
                               [&] { return create_shader_module(device_.get(), key.label, key.wgsl); });
}

Expected<BindGroupLayout> PipelineCache::bind_group_layout(const BindGroupLayoutKey& key) {
  return tables_->find_or_make(tables_->group_layouts, key, [&] {
    // desc points into `entries`, so the vector has to live until the scoped creation returns, and
    // it does within this lambda.
    std::vector<WGPUBindGroupLayoutEntry> entries;
    entries.reserve(key.entries.size());
    for (const LayoutEntry& e : key.entries) entries.push_back(layout_entry(e));
    WGPUBindGroupLayoutDescriptor desc{};
    desc.label = sv(key.label);
    desc.entryCount = entries.size();
    desc.entries = entries.data();
    return scoped<BindGroupLayout>(device_.get(), "bind group layout", key.label,
                                   [&] { return wgpuDeviceCreateBindGroupLayout(device_.get(), &desc); });
  });
}

Expected<PipelineLayout> PipelineCache::pipeline_layout(const PipelineLayoutKey& key) {
  return tables_->find_or_make(tables_->pipeline_layouts, key, [&]() -> Expected<PipelineLayout> {
    // Every group is checked before anything is created. The first foreign one ends the call.
    for (WGPUBindGroupLayout group : key.groups)
      if (!tables_->owns(group))
        return not_from_cache("pipeline layout", key.label, "a bind group layout");
    WGPUPipelineLayoutDescriptor desc{};
    desc.label = sv(key.label);
    desc.bindGroupLayoutCount = key.groups.size();
    desc.bindGroupLayouts = key.groups.data();
    return scoped<PipelineLayout>(device_.get(), "pipeline layout", key.label,
                                  [&] { return wgpuDeviceCreatePipelineLayout(device_.get(), &desc); });
  });
}

Expected<RenderPipeline> PipelineCache::render_pipeline(const RenderPipelineKey& key) {
  return tables_->find_or_make(tables_->render_pipelines, key, [&]() -> Expected<RenderPipeline> {
    // The checks run in this order: layout, then vertex module, then fragment module only when one
    // is given. The error names the first one that fails.
    const char* foreign = !tables_->owns(key.layout)          ? "its pipeline layout"
                          : !tables_->owns(key.vertex_module) ? "its vertex shader module"
                          : key.fragment_module && !tables_->owns(key.fragment_module)
                              ? "its fragment shader module"
                              : nullptr;
    if (foreign) return not_from_cache("render pipeline", key.label, foreign);

    // Each buffer's attributes get their own vector, whose data() the layout keeps pointing to.
    // The reserve stops the outer vector from reallocating while those pointers are taken.
    std::vector<std::vector<WGPUVertexAttribute>> attributes;
    std::vector<WGPUVertexBufferLayout> buffers;
    attributes.reserve(key.vertex_buffers.size());
    for (const VertexBufferLayout& b : key.vertex_buffers) {
      auto& list = attributes.emplace_back();
      for (const VertexAttribute& a : b.attributes)
        list.push_back(WGPUVertexAttribute{nullptr, a.format, a.offset, a.location});
      WGPUVertexBufferLayout layout{};
      layout.stepMode = b.step_mode;
      layout.arrayStride = b.stride;
      layout.attributeCount = list.size();
      layout.attributes = list.data();
      buffers.push_back(layout);
    }

    // blends is sized up front, so &blends[i] stays valid. A target without a blend leaves
    // state.blend null.
    std::vector<WGPUBlendState> blends(key.targets.size());
    std::vector<WGPUColorTargetState> targets;
    for (size_t i = 0; i < key.targets.size(); ++i) {
      const ColorTarget& t = key.targets[i];
      WGPUColorTargetState state{};
      state.format = t.format;
      state.writeMask = t.write_mask;
      if (t.blend) {
        blends[i] = WGPUBlendState{blend_component(t.blend->color), blend_component(t.blend->alpha)};
        state.blend = &blends[i];
      }
      targets.push_back(state);
    }

    // The same constant list is handed to the vertex stage and, when present, the fragment stage.
    std::vector<WGPUConstantEntry> constants;
    for (const OverrideConstant& c : key.constants)
      constants.push_back(WGPUConstantEntry{nullptr, sv(c.name), c.value});

    WGPURenderPipelineDescriptor desc{};
    desc.label = sv(key.label);
    desc.layout = key.layout;
    desc.vertex.module = key.vertex_module;
    desc.vertex.entryPoint = sv(key.vertex_entry);
    desc.vertex.constantCount = constants.size();
    desc.vertex.constants = constants.data();
    desc.vertex.bufferCount = buffers.size();
    desc.vertex.buffers = buffers.data();
    desc.primitive.topology = key.topology;
    desc.primitive.stripIndexFormat = key.strip_index_format;
    desc.primitive.frontFace = key.front_face;
    desc.primitive.cullMode = key.cull_mode;

    // depth is declared outside the if so that desc.depthStencil still points to it at creation
    // time. It stays null when the key has no depth.
    WGPUDepthStencilState depth{};
    if (key.depth) {
      // The stencil faces always pass and keep the stored value, and the masks of 0 stop any
      // stencil reads or writes.
      WGPUStencilFaceState unused{};
      unused.compare = WGPUCompareFunction_Always;
      unused.failOp = WGPUStencilOperation_Keep;
      unused.depthFailOp = WGPUStencilOperation_Keep;
      unused.passOp = WGPUStencilOperation_Keep;
      depth.format = key.depth->format;
      // In webgpu.h this field is an optional bool rather than a plain bool.
      depth.depthWriteEnabled = key.depth->depth_write ? WGPUOptionalBool_True : WGPUOptionalBool_False;
      depth.depthCompare = key.depth->compare;
      depth.stencilFront = unused;
      depth.stencilBack = unused;
      depth.stencilReadMask = 0;
      depth.stencilWriteMask = 0;
      depth.depthBias = key.depth->depth_bias;
      depth.depthBiasSlopeScale = key.depth->depth_bias_slope_scale;
      depth.depthBiasClamp = key.depth->depth_bias_clamp;
      desc.depthStencil = &depth;
    }
    desc.multisample.count = key.sample_count;
    desc.multisample.mask = key.sample_mask;
    desc.multisample.alphaToCoverageEnabled = key.alpha_to_coverage;

    // With no fragment module, desc.fragment stays null, and the key's targets are not passed to
    // the device.
    WGPUFragmentState fragment{};
    if (key.fragment_module) {
      fragment.module = key.fragment_module;
      fragment.entryPoint = sv(key.fragment_entry);
      fragment.constantCount = constants.size();
      fragment.constants = constants.data();
      fragment.targetCount = targets.size();
      fragment.targets = targets.data();
      desc.fragment = &fragment;
    }
    return scoped<RenderPipeline>(device_.get(), "render pipeline", key.label,
                                  [&] { return wgpuDeviceCreateRenderPipeline(device_.get(), &desc); });
  });
}

Expected<ComputePipeline> PipelineCache::compute_pipeline(const ComputePipelineKey& key) {
  return tables_->find_or_make(tables_->compute_pipelines, key, [&]() -> Expected<ComputePipeline> {
    // The layout is checked before the module, and the first one not made here is named.
    const char* foreign = !tables_->owns(key.layout)   ? "its pipeline layout"
                          : !tables_->owns(key.module) ? "its shader module"
                                                       : nullptr;
    if (foreign) return not_from_cache("compute pipeline", key.label, foreign);
    WGPUComputePipelineDescriptor desc{};
    desc.label = sv(key.label);
    desc.layout = key.layout;
    desc.compute.module = key.module;
    desc.compute.entryPoint = sv(key.entry);
    return scoped<ComputePipeline>(device_.get(), "compute pipeline", key.label,
                                   [&] { return wgpuDeviceCreateComputePipeline(device_.get(), &desc); });
  });
}

// A sampler names no other cached object, so no ownership check runs. Every key field goes into
// the descriptor.
Expected<Sampler> PipelineCache::sampler(const SamplerKey& key) {
  return tables_->find_or_make(tables_->samplers, key, [&] {
    WGPUSamplerDescriptor desc{};
    desc.label = sv(key.label);
    desc.addressModeU = key.address_u;
    desc.addressModeV = key.address_v;
    desc.addressModeW = key.address_w;
    desc.magFilter = key.mag_filter;
    desc.minFilter = key.min_filter;
    desc.mipmapFilter = key.mipmap_filter;
    desc.lodMinClamp = key.lod_min;
    desc.lodMaxClamp = key.lod_max;
    desc.compare = key.compare;
    desc.maxAnisotropy = key.max_anisotropy;
    return scoped<Sampler>(device_.get(), "sampler", key.label,
                           [&] { return wgpuDeviceCreateSampler(device_.get(), &desc); });
  });
}

}  // namespace mervane::gpu
