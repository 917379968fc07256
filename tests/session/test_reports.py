"""engine_info, report_device, device_probe and enumerate_adapters on the machine's adapter."""

import pytest

from mervane import _mervane as m

REPORT_KEYS = [
    "backend",
    "adapter_name",
    "device_name",
    "max_texture_dimension_2d",
    "max_buffer_size",
    "msaa_supported",
    "max_samples",
    "device_type",
    "descriptor_indexing",
    "max_texture_array_layers",
    "max_sampler_array_size",
    "vertex_shader_array_support",
    "float32_filterable",
]


def test_engine_info_is_the_head_of_the_device_report():
    """engine_info has five keys in order, equal to the first five items of report_device."""
    info = m.engine_info()
    report = m.report_device()
    assert list(info) == REPORT_KEYS[:5]
    assert list(info.items()) == list(report.items())[:5]


def test_report_describes_lavapipe():
    """The report has the thirteen keys and the values lavapipe really has."""
    session = m.Session()
    r = m.report_device()
    assert list(r) == REPORT_KEYS
    assert r["backend"] == session.backend.lower() == "vulkan"
    assert r["adapter_name"] == r["device_name"] == session.adapter_name
    assert r["device_type"] == "cpu"
    assert r["msaa_supported"] is True
    assert r["max_samples"] == 4
    # Capped per back end: Vulkan caps layers at 2048 and offers 32 sampler slots.
    assert 0 < r["max_texture_array_layers"] <= 2048
    assert r["max_sampler_array_size"] == 32
    assert r["vertex_shader_array_support"] is True
    # The context device is created without optional features.
    assert r["descriptor_indexing"] is False
    assert r["float32_filterable"] is False
    assert r["max_texture_dimension_2d"] >= 8192
    assert r["max_buffer_size"] >= 1 << 28
    for key in ("max_texture_dimension_2d", "max_buffer_size", "max_samples"):
        assert type(r[key]) is int


PROBE_KEYS = ["status", "name", "vendor", "device", "device_type", "backend"]


@pytest.mark.parametrize("name", ["vulkan", "VULKAN", "Vulkan"])
def test_probe_of_a_present_backend(name):
    """Vulkan (any ASCII case) finds the llvmpipe adapter, named in the GPU layer's own form."""
    p = m.device_probe(name)
    assert list(p) == PROBE_KEYS
    assert p["status"] == "ok"
    assert "llvmpipe" in p["name"]
    assert p["backend"] == "Vulkan"
    assert p["device_type"] == "Cpu"
    assert type(p["vendor"]) is int and type(p["device"]) is int


@pytest.mark.parametrize("name", ["metal", "dx12", "webgpu"])
def test_probe_of_an_absent_backend_is_unavailable(name):
    """A back end without adapters is reported, not raised."""
    assert m.device_probe(backend=name) == {"status": "unavailable"}


@pytest.mark.parametrize("name", [None, "vulkan ", "opengl", "anything"])
def test_probe_of_other_names_probes_every_backend(name):
    """No name, or a name outside the five, probes all back ends and finds an adapter here."""
    p = m.device_probe(name) if name is not None else m.device_probe()
    assert p["status"] == "ok"
    assert list(p) == PROBE_KEYS


def test_probe_backend_must_be_text():
    """A non-text backend fails in argument conversion, naming the argument."""
    with pytest.raises(TypeError, match="^argument 'backend': "):
        m.device_probe(1)
    assert m.device_probe.__text_signature__ == "(backend=None)"


def test_enumerate_adapters_lists_nothing():
    """enumerate_adapters always returns a new empty list."""
    a, b = m.enumerate_adapters(), m.enumerate_adapters()
    assert a == [] and b == [] and a is not b
