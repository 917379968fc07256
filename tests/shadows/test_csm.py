"""The module's shadow configuration functions over the process-wide cascade state."""

import subprocess
import sys
import textwrap
import threading

import pytest

import mervane as m

DEFAULT_TABLE = [(0.1, 17.6283, 0.0085587), (17.6283, 45.2472, 0.0134858), (45.2472, 200.0, 0.0755629)]
VALID = dict(cascade_count=3, shadow_map_size=2048, max_shadow_distance=200.0, pcf_kernel_size=3, depth_bias=0.005,
             slope_bias=0.01, peter_panning_offset=0.001, enable_evsm=False, debug_mode=0)


def assert_table(actual, expected):
    assert len(actual) == len(expected)
    for got, want in zip(actual, expected):
        assert isinstance(got, tuple) and all(type(v) is float for v in got)
        assert got == pytest.approx(want, rel=1e-5)


@pytest.fixture(autouse=True)
def default_configuration():
    """Each test starts from the default numbers (the state is shared by the whole process)."""
    m.configure_csm(**VALID)
    yield


def test_a_fresh_process_starts_with_the_default_table():
    """The first call creates the state with its defaults: three cascades, biases that pass the check."""
    code = """
        import mervane as m
        print(repr(m.get_csm_cascade_info()), m.validate_csm_peter_panning())
    """
    r = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, timeout=60)
    assert r.returncode == 0, r.stderr
    table, passes = r.stdout.rsplit(" ", 1)
    assert_table(eval(table), DEFAULT_TABLE)
    assert passes.strip() == "True"


def test_configure_recomputes_the_table():
    m.configure_csm(4, 4096, 500.0, 5, 0.0, 0.0, 0.0, True, 2)
    table = m.get_csm_cascade_info()
    assert len(table) == 4
    assert table[0][0] == pytest.approx(0.1)
    assert table[-1][1] == 500.0
    assert all(a[1] == b[0] for a, b in zip(table, table[1:]))
    assert m.validate_csm_peter_panning() is False
    m.configure_csm(**VALID)
    assert_table(m.get_csm_cascade_info(), DEFAULT_TABLE)


@pytest.mark.parametrize(
    "change,message",
    [
        ({"cascade_count": 1}, "cascade_count must be between 2 and 4"),
        ({"cascade_count": 5, "shadow_map_size": 1}, "cascade_count must be between 2 and 4"),
        ({"shadow_map_size": 16384}, "shadow_map_size must be between 512 and 8192"),
        ({"pcf_kernel_size": 2}, "pcf_kernel_size must be 1, 3, 5, or 7"),
        ({"max_shadow_distance": -1.0}, "max_shadow_distance must be positive"),
        ({"depth_bias": -1e-3}, "depth_bias must be non-negative"),
        ({"slope_bias": -1}, "slope_bias must be non-negative"),
        ({"peter_panning_offset": -1}, "peter_panning_offset must be non-negative"),
        ({"debug_mode": 3}, "debug_mode must be 0, 1, or 2"),
    ],
)
def test_configure_refuses_invalid_values_and_keeps_the_state(change, message):
    m.configure_csm(**dict(VALID, cascade_count=4, max_shadow_distance=300.0))
    before = m.get_csm_cascade_info()
    with pytest.raises(ValueError) as info:
        m.configure_csm(**dict(VALID, **change))
    assert str(info.value) == message
    assert m.get_csm_cascade_info() == before


def test_nan_distance_is_refused_and_changes_nothing():
    before = m.get_csm_cascade_info()
    with pytest.raises(ValueError, match=r"^max_shadow_distance must be finite as a 32-bit float \(got NaN\)$"):
        m.configure_csm(**dict(VALID, max_shadow_distance=float("nan")))
    assert m.get_csm_cascade_info() == before


@pytest.mark.parametrize(
    "call,message",
    [
        (lambda: m.set_csm_bias_params(0.0, -1.0, 0.0), "slope_bias must be non-negative"),
        (lambda: m.set_csm_bias_params(-1.0, -1.0, -1.0), "depth_bias must be non-negative"),
        (lambda: m.set_csm_bias_params(0.0, 0.0, -1.0), "peter_panning_offset must be non-negative"),
        (lambda: m.set_csm_pcf_kernel(4), "pcf_kernel_size must be 1, 3, 5, or 7"),
        (lambda: m.set_csm_debug_mode(3), "debug_mode must be 0, 1, or 2"),
    ],
)
def test_setters_refuse_invalid_values_and_change_nothing(call, message):
    with pytest.raises(ValueError) as info:
        call()
    assert str(info.value) == message
    assert m.validate_csm_peter_panning() is True


@pytest.mark.parametrize(
    "biases,passes",
    [((0.005, 0.01, 0.001), True), ((0.0001, 0.0, 0.0001), False), ((0.00011, 0.0, 0.00011), True),
     ((0.0, 5.0, 1.0), False)],
)
def test_peter_panning_check_is_strict(biases, passes):
    m.set_csm_bias_params(*biases)
    assert m.validate_csm_peter_panning() is passes
    assert_table(m.get_csm_cascade_info(), DEFAULT_TABLE)  # biases leave the table alone


def test_accepted_setter_values():
    for k in (1, 3, 5, 7):
        m.set_csm_pcf_kernel(k)
    for mode in (0, 1, 2):
        m.set_csm_debug_mode(mode)
    m.set_csm_enabled(True)
    m.set_csm_enabled(False)
    assert m.set_csm_light_direction((0.0, 0.0, 0.0)) is None
    assert m.set_csm_light_direction(direction=(1, 2, 3)) is None


@pytest.mark.parametrize(
    "call,error,prefix",
    [
        (lambda: m.set_csm_light_direction([0.0, -1.0, 0.0]), TypeError, "argument 'direction': "),
        (lambda: m.set_csm_light_direction((0.0, -1.0)), ValueError, "expected tuple of length 3"),
        (lambda: m.set_csm_enabled(1), TypeError, "argument 'enabled': "),
        (lambda: m.set_csm_pcf_kernel(3.0), TypeError, "argument 'kernel_size': "),
        (lambda: m.set_csm_pcf_kernel(-3), OverflowError, ""),
        (lambda: m.set_csm_debug_mode(2**32), OverflowError, ""),
        (lambda: m.set_csm_bias_params(0.0, "0", 0.0), TypeError, "argument 'slope_bias': "),
        (lambda: m.configure_csm(**dict(VALID, cascade_count=2, enable_evsm=1)), TypeError,
         "argument 'enable_evsm': "),
        (lambda: m.configure_csm(**dict(VALID, cascade_count=2, debug_mode="0")), TypeError,
         "argument 'debug_mode': "),
        (lambda: m.configure_csm(3, 2048), TypeError, ""),
        (lambda: m.get_csm_cascade_info(1), TypeError, ""),
    ],
)
def test_argument_conversion_fails_before_the_state_is_touched(call, error, prefix):
    with pytest.raises(error) as info:
        call()
    assert str(info.value).startswith(prefix)
    assert_table(m.get_csm_cascade_info(), DEFAULT_TABLE)
    assert m.validate_csm_peter_panning() is True


def test_signatures_and_empty_docs():
    signatures = {
        "configure_csm": "(cascade_count, shadow_map_size, max_shadow_distance, pcf_kernel_size, depth_bias, "
                         "slope_bias, peter_panning_offset, enable_evsm, debug_mode)",
        "set_csm_enabled": "(enabled)",
        "set_csm_light_direction": "(direction)",
        "set_csm_pcf_kernel": "(kernel_size)",
        "set_csm_bias_params": "(depth_bias, slope_bias, peter_panning_offset)",
        "set_csm_debug_mode": "(mode)",
        "get_csm_cascade_info": "()",
        "validate_csm_peter_panning": "()",
    }
    for name, signature in signatures.items():
        f = getattr(m, name)
        assert f.__text_signature__ == signature, name
        assert not f.__doc__, name


def test_threads_leave_one_whole_configuration():
    """Writers alternate two configurations while readers check every table they see is one of them."""
    a = dict(VALID)
    b = dict(VALID, cascade_count=4, shadow_map_size=4096, max_shadow_distance=500.0)
    m.configure_csm(**b)
    table_b = m.get_csm_cascade_info()
    m.configure_csm(**a)
    table_a = m.get_csm_cascade_info()
    seen_bad = []

    def writer(k):
        for i in range(400):
            m.configure_csm(**(a if (i + k) % 2 else b))
            m.set_csm_pcf_kernel((1, 3, 5, 7)[(i + k) % 4])

    def reader():
        for _ in range(400):
            t = m.get_csm_cascade_info()
            if t != table_a and t != table_b:
                seen_bad.append(t)

    threads = [threading.Thread(target=writer, args=(k,)) for k in range(3)]
    threads += [threading.Thread(target=reader) for _ in range(3)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert seen_bad == []
    assert m.get_csm_cascade_info() in (table_a, table_b)
