"""sun_position, sun_position_utc and SunPosition: worked values, an independent
solar-position library, date texts, argument conversion and the result class."""

import math

import numpy as np
import pytest

from mervane import SunPosition, sun_position, sun_position_utc

from lighting_support import f32


@pytest.mark.parametrize(
    "lat,lon,text,numbers,azimuth,elevation",
    [
        (0, 0, "2024-06-21T12:00:00Z", (2024, 6, 21, 12, 0), 1.1, 66.56),
        (51.5, 0, "2024-12-21T12:00:00Z", (2024, 12, 21, 12, 0), 180.4, 15.06),
        (40, -105, "2024-06-21T18:00:00Z", (2024, 6, 21, 18, 0), 137.1, 68.9),
    ],
)
def test_worked_values(lat, lon, text, numbers, azimuth, elevation):
    """The documented positions, from the text form and from numbers alike."""
    for p in (sun_position(lat, lon, text), sun_position_utc(lat, lon, *numbers)):
        assert p.azimuth == pytest.approx(azimuth, abs=0.06)
        assert p.elevation == pytest.approx(elevation, abs=0.01)


def unit(az, el):
    a, e = np.radians(az), np.radians(el)
    return np.stack([np.sin(a) * np.cos(e), np.sin(e), np.cos(a) * np.cos(e)], axis=-1)


def test_agrees_with_an_independent_solar_position_algorithm():
    """Against the NREL SPA (no refraction) over latitudes, longitudes and 40 years of dates:
    elevation and angular separation within 0.05°, azimuth within 0.05° wherever it is well
    conditioned (|elevation| <= 60°; its error grows as 1/cos(elevation) towards zenith and nadir)."""
    pd = pytest.importorskip("pandas")
    spa = pytest.importorskip("pvlib.solarposition")
    times = pd.date_range("1995-01-01", "2035-12-31", freq="331h17min", tz="UTC")
    for lat in (-70, -33.9, 0, 23.4, 47.5, 70):
        for lon in (-170, -74, 0, 77.2, 179.5):
            ref = spa.spa_python(times, lat, lon, delta_t=None)
            got = np.array([[(p := sun_position_utc(lat, lon, t.year, t.month, t.day, t.hour, t.minute, t.second))
                             .azimuth, p.elevation] for t in times])
            el_ref, az_ref = ref["elevation"].to_numpy(), ref["azimuth"].to_numpy()
            np.testing.assert_allclose(got[:, 1], el_ref, atol=0.05, rtol=0, err_msg=f"elevation {lat} {lon}")
            separation = np.degrees(np.arccos(np.clip(np.sum(unit(*got.T) * unit(az_ref, el_ref), axis=1), -1, 1)))
            assert separation.max() < 0.05, (lat, lon)
            conditioned = np.abs(el_ref) <= 60
            daz = (got[:, 0] - az_ref + 180) % 360 - 180
            assert np.abs(daz[conditioned]).max() < 0.05, (lat, lon)


@pytest.mark.parametrize(
    "text,numbers",
    [
        ("2024-06-21T12:00:00Z", (2024, 6, 21, 12, 0, 0)),
        ("2024-06-21T12:00", (2024, 6, 21, 12, 0, 0)),
        ("2024-6-1T9:5", (2024, 6, 1, 9, 5, 0)),
        ("2024-06-21T12:00:30.75", (2024, 6, 21, 12, 0, 30)),
        ("2024-06-21T12:00:30Z", (2024, 6, 21, 12, 0, 30)),
        ("+2024-06-21T12:00:+07", (2024, 6, 21, 12, 0, 7)),
        ("2024-02-31T00:00:00", (2024, 2, 31, 0, 0, 0)),
    ],
)
def test_accepted_texts(text, numbers):
    """Accepted texts give the position of the same numbers; fractional seconds are dropped."""
    a, b = sun_position(48.1, 11.6, text), sun_position_utc(48.1, 11.6, *numbers)
    assert (a.azimuth, a.elevation) == (b.azimuth, b.elevation)


@pytest.mark.parametrize(
    "text,message",
    [
        ("2024-06-21 12:00:00", "Invalid datetime format: expected 'YYYY-MM-DDTHH:MM:SS', got '2024-06-21 12:00:00'"),
        ("2024-06-21", "Invalid datetime format: expected 'YYYY-MM-DDTHH:MM:SS', got '2024-06-21'"),
        ("2024/06/21T12:00", "Invalid date format: expected 'YYYY-MM-DD', got '2024/06/21'"),
        ("-100-06-21T12:00", "Invalid date format: expected 'YYYY-MM-DD', got '-100-06-21'"),
        ("2024-06-21T12", "Invalid time format: expected 'HH:MM' or 'HH:MM:SS', got '12'"),
        ("2024-06-21T12:00:00+02:00", "Invalid time format: expected 'HH:MM' or 'HH:MM:SS', got '12:00:00+02:00'"),
        ("abcd-06-21T12:00", "Invalid year: abcd"),
        ("2024-6a-21T12:00", "Invalid month: 6a"),
        ("2024-06- 1T12:00", "Invalid day:  1"),
        ("2024-06-21T:00", "Invalid hour: "),
        ("2024-06-21T12:5.5", "Invalid minute: 5.5"),
        ("2024-06-21T12:00:xx", "Invalid second: xx"),
        ("2024-06-21T12:00:00+0200", "Invalid second: 00+0200"),
        ("2024-06-21T12:00:00-05", "Invalid second: 00-05"),
        ("2024-06-21T12:00:00z", "Invalid second: 00z"),
        ("2024-13-01T00:00:00", "Month must be 1-12, got 13"),
        ("2024-06-00T00:00:00", "Day must be 1-31, got 0"),
        ("2024-06-21T24:00:00", "Hour must be 0-23, got 24"),
        ("2024-06-21T23:60", "Minute must be 0-59, got 60"),
        ("2024-06-21T12:00:4294967296", "Invalid second: 4294967296"),
    ],
)
def test_refused_texts(text, message):
    """Malformed dates and times, suffixes other than Z and unreadable seconds are ValueErrors."""
    with pytest.raises(ValueError) as info:
        sun_position(0, 0, text)
    assert str(info.value) == message


@pytest.mark.parametrize(
    "call,error,prefix",
    [
        (lambda: sun_position("0", 0, "2024-06-21T12:00"), TypeError, "argument 'latitude': "),
        (lambda: sun_position(0, 0, 20240621), TypeError, "argument 'datetime_utc': "),
        (lambda: sun_position(0, 0), TypeError, None),
        (lambda: sun_position_utc(0, 0, 2024, 6, 21, 12, 0, -1), OverflowError, None),
        (lambda: sun_position_utc(0, 0, 2**31, 6, 21, 12, 0), OverflowError, None),
        (lambda: sun_position_utc(0, 0, 2024, 2**32, 21, 12, 0), OverflowError, None),
        (lambda: sun_position_utc(0, 0, 2024, 6.0, 21, 12, 0), TypeError, "argument 'month': "),
        (lambda: sun_position_utc(0, 0, 2024, 6, 21, 12), TypeError, None),
    ],
)
def test_argument_conversion(call, error, prefix):
    """Conversion errors name the argument; integers are range-checked."""
    with pytest.raises(error) as info:
        call()
    if prefix:
        assert str(info.value).startswith(prefix)


def test_utc_numbers_are_used_unchecked():
    """Month 13 is January of the next year; a negative year and latitude 95 (held at 90) are accepted."""
    a, b = sun_position_utc(30, 20, 2023, 13, 5, 9, 30), sun_position_utc(30, 20, 2024, 1, 5, 9, 30)
    assert (a.azimuth, a.elevation) == (b.azimuth, b.elevation)
    p = sun_position_utc(10, 10, -500, 6, 21, 12, 0, second=0)
    assert 0 <= p.azimuth < 360 and -90 <= p.elevation <= 90
    a, b = sun_position(95, 0, "2024-03-01T09:00"), sun_position(90, 0, "2024-03-01T09:00")
    assert (a.azimuth, a.elevation) == (b.azimuth, b.elevation)
    assert sun_position_utc(0, 0, 2024, 6, 21, 12, 0, 0).elevation == sun_position_utc(
        latitude=0, longitude=0, year=2024, month=6, day=21, hour=12, minute=0).elevation


def test_result_class():
    """SunPosition: no constructor, no doc, read-only float angles, two-decimal representation."""
    assert SunPosition.__doc__ is None
    with pytest.raises(TypeError, match="^No constructor defined$"):
        SunPosition()
    p = sun_position(51.5, 0, "2024-12-21T12:00:00Z")
    assert type(p.azimuth) is float and type(p.elevation) is float
    with pytest.raises(AttributeError):
        p.azimuth = 0.0
    assert repr(p) == f"SunPosition(azimuth={p.azimuth:.2f}\u00b0, elevation={p.elevation:.2f}\u00b0)"
    assert repr(p) == "SunPosition(azimuth=180.40\u00b0, elevation=15.06\u00b0)"


def test_direction_and_daytime():
    """to_direction points at the sun (+y up, north -z, east -x) as f32 values; daytime is elevation > 0."""
    p = sun_position(40, -105, "2024-06-21T18:00")
    a, e = math.radians(p.azimuth), math.radians(p.elevation)
    d = p.to_direction()
    assert type(d) is tuple and len(d) == 3
    assert d == (f32(-math.sin(a) * math.cos(e)), f32(math.sin(e)), f32(-math.cos(a) * math.cos(e)))
    assert p.is_daytime() is True
    assert sun_position(40, -105, "2024-06-21T06:00").is_daytime() is False
    assert SunPosition.to_direction.__text_signature__ == "($self)"
