"""Session: GPU access through the process-wide context."""

import pytest

from mervane import _mervane as m


@pytest.fixture(scope="module")
def session():
    return m.Session()


def test_reports_the_software_vulkan_adapter(session):
    """On lavapipe the session runs on Vulkan, on the llvmpipe adapter, as a CPU device."""
    assert session.backend == "Vulkan"
    assert "llvmpipe" in session.adapter_name
    assert session.device_type == "Cpu"


def test_info_and_repr_are_the_session_text(session):
    """info() and repr() give the one session text with the adapter's own names."""
    text = (
        f"Session(backend={session.backend}, device='{session.adapter_name}', "
        f"type={session.device_type}, window=false)"
    )
    assert session.info() == text
    assert repr(session) == text


def test_backend_request_is_not_honoured():
    """A requested back end is accepted, known or not, and the context's back end is used."""
    for name in ("dx12", "no such backend", None):
        s = m.Session(backend=name)
        assert s.backend == "Vulkan"


def test_sessions_share_one_adapter(session):
    """Two sessions report the same adapter."""
    other = m.Session(False)
    assert other.adapter_name == session.adapter_name
    assert other.info() == session.info()


def test_windowed_session_is_refused():
    """window=True raises NotImplementedError with the offscreen hint."""
    with pytest.raises(NotImplementedError) as e:
        m.Session(window=True)
    assert str(e.value) == "Windowed sessions not yet supported. Use window=False for offscreen rendering."


@pytest.mark.parametrize(
    "kwargs, text",
    [
        ({"window": 1}, "argument 'window': "),
        ({"window": None}, "argument 'window': "),
        ({"backend": 3}, "argument 'backend': "),
    ],
)
def test_argument_types_are_checked(kwargs, text):
    """A non-bool window or a non-text backend fails in argument conversion, naming the argument."""
    with pytest.raises(TypeError) as e:
        m.Session(**kwargs)
    assert str(e.value).startswith(text)


def test_properties_are_read_only_and_documented(session):
    """The three properties carry their documentation and refuse assignment."""
    assert m.Session.adapter_name.__doc__ == "Get adapter name."
    assert m.Session.backend.__doc__ == "Get backend name."
    assert m.Session.device_type.__doc__ == "Get device type."
    assert m.Session.info.__doc__ == "Get session information string."
    with pytest.raises(AttributeError):
        session.backend = "Dx12"
