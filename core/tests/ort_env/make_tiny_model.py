#!/usr/bin/python3
"""Writes tiny_affine.onnx (y = 2x + 1 over a float vector), the fixture of the ONNX Runtime smoke test.

Run with Debian's python3-onnx: /usr/bin/python3 make_tiny_model.py
"""
import onnx
from onnx import helper, TensorProto

x = helper.make_tensor_value_info('x', TensorProto.FLOAT, ['N'])
y = helper.make_tensor_value_info('y', TensorProto.FLOAT, ['N'])
two = helper.make_tensor('two', TensorProto.FLOAT, [1], [2.0])
one = helper.make_tensor('one', TensorProto.FLOAT, [1], [1.0])
g = helper.make_graph([helper.make_node('Mul', ['x', 'two'], ['t']), helper.make_node('Add', ['t', 'one'], ['y'])],
                      'tiny', [x], [y], [two, one])
m = helper.make_model(g, opset_imports=[helper.make_opsetid('', 13)], producer_name='quorvel-tests')
m.ir_version = 8
onnx.checker.check_model(m)
onnx.save(m, 'tiny_affine.onnx')
