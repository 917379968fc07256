"""glTF files written with pygltflib (an independent writer) for the glTF reader tests."""

import base64

import numpy as np
import pygltflib as g

COMPONENT = {np.uint8: g.UNSIGNED_BYTE, np.uint16: g.UNSIGNED_SHORT, np.uint32: g.UNSIGNED_INT, np.float32: g.FLOAT}
TYPE = {1: g.SCALAR, 2: g.VEC2, 3: g.VEC3}


class Builder:
    """One buffer, one mesh; each add_* appends a 4-byte aligned buffer view and its accessor."""

    def __init__(self):
        self.blob = b""
        self.gltf = g.GLTF2(asset=g.Asset(version="2.0"), buffers=[], bufferViews=[], accessors=[])

    def view(self, array):
        data = np.ascontiguousarray(array).tobytes()
        self.gltf.bufferViews.append(g.BufferView(buffer=0, byteOffset=len(self.blob), byteLength=len(data)))
        self.blob += data + bytes(-len(data) % 4)
        return len(self.gltf.bufferViews) - 1

    def accessor(self, array, normalized=False, sparse=None):
        array = np.asarray(array)
        comps = 1 if array.ndim == 1 else array.shape[1]
        acc = g.Accessor(
            bufferView=self.view(array),
            componentType=COMPONENT[array.dtype.type],
            count=len(array),
            type=TYPE[comps],
            normalized=normalized,
        )
        if sparse is not None:
            idx, values = sparse
            acc.sparse = g.Sparse(
                count=len(idx),
                indices=g.AccessorSparseIndices(bufferView=self.view(idx), componentType=COMPONENT[idx.dtype.type]),
                values=g.AccessorSparseValues(bufferView=self.view(values)),
            )
        self.gltf.accessors.append(acc)
        return len(self.gltf.accessors) - 1

    def mesh(self, positions, indices=None, normals=None, uvs=None, mode=None, sparse_positions=None, uv_normalized=False):
        attrs = g.Attributes(POSITION=self.accessor(np.asarray(positions, np.float32), sparse=sparse_positions))
        if normals is not None:
            attrs.NORMAL = self.accessor(np.asarray(normals, np.float32))
        if uvs is not None:
            attrs.TEXCOORD_0 = self.accessor(uvs, normalized=uv_normalized)
        prim = g.Primitive(attributes=attrs, indices=None if indices is None else self.accessor(indices))
        if mode is not None:
            prim.mode = mode
        self.gltf.meshes = [g.Mesh(primitives=[prim])]
        self.gltf.nodes = [g.Node(mesh=0)]
        self.gltf.scenes = [g.Scene(nodes=[0])]
        self.gltf.scene = 0
        return self

    def save(self, path, form):
        """form: 'glb', 'bin' (.gltf with the buffer in a file beside it) or 'datauri'."""
        self.gltf.buffers = [g.Buffer(byteLength=len(self.blob))]
        if form == "glb":
            self.gltf.set_binary_blob(self.blob)
            self.gltf.save_binary(str(path))
            return str(path)
        if form == "bin":
            bin_path = path.with_suffix(".bin")
            bin_path.write_bytes(self.blob)
            self.gltf.buffers[0].uri = bin_path.name
        else:
            self.gltf.buffers[0].uri = "data:application/octet-stream;base64," + base64.b64encode(self.blob).decode()
        self.gltf.save_json(str(path))
        return str(path)


TETRA_POS = np.array([[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1]], np.float32)
TETRA_IDX = np.array([0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3])
