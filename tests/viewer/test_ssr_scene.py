"""The SSR test scene installed by the typed LoadSsrPreset command under Xvfb."""

import numpy as np
import pytest

OPEN = "from mervane import _mervane as m\n"


@pytest.mark.parametrize(
    "preset, reason",
    [
        (None, "read SSR scene preset assets/p5/p5_ssr_scene.json"),
        ('{"stripe_count": 0}', "stripe_count must be 1..256"),
    ],
)
def test_load_ssr_preset_installs_the_scene_and_the_viewer_draws_it(xvfb_display, viewer_child, tmp_path,
                                                                      preset, reason):
    Image = pytest.importorskip("PIL.Image")
    if preset is not None:
        (tmp_path / "assets" / "p5").mkdir(parents=True)
        (tmp_path / "assets" / "p5" / "p5_ssr_scene.json").write_text(preset)
    child = viewer_child(OPEN + "m.open_viewer(width=96, height=64, title='ssr scene')\n", xvfb_display,
                         cwd=tmp_path)
    # Typed twice: the second build reuses the preset cached by the first.
    child.type(":load-ssr-preset\n:load-ssr-preset\n:snapshot ssr_scene.png\nquit\n")
    code, out, err = child.finish()
    assert code == 0, err
    assert out.count("[SSR] Loaded scene preset\n") == 2, out
    fallbacks = [line for line in err.splitlines() if line.startswith("[P5] Falling back to default SSR scene")]
    assert len(fallbacks) == 1 and fallbacks[0].endswith("reason: " + reason), err
    assert "device error" not in err, err
    with Image.open(tmp_path / "ssr_scene.png") as img:
        assert img.size == (96, 64)
        colours = np.unique(np.asarray(img.convert("RGB")).reshape(-1, 3), axis=0)
        assert len(colours) > 4  # spheres and floor drawn, not a flat clear
