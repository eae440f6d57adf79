#!/usr/bin/python3
"""Writes the fixtures of the free local translator's tests: a tokenizer.json in the form of the published ONNX
conversions of the translation models (added special tokens, a Precompiled normaliser with a null character map,
WhitespaceSplit and Metaspace, a Unigram model, TemplateProcessing, the Metaspace decoder), and tiny encoder and
decoder models with the tensor names, types and shapes the translator uses:

- echo_encoder.onnx: last_hidden_state = one-hot of input_ids over the vocabulary ([1, n, V]);
- echo_decoder.onnx: logits row j = the one-hot of source position j + 1 up to the source's end token, then the
  marker "▁#", then "</s>" rows: it answers the source's own tokens after the target token and the marker, so a
  translation echoes its text followed by " #", which shows how a batch was cut into texts;
- bad_shape_decoder.onnx: logits of shape [1, m + 1, V], one row more than asked for;
- table_decoder_run.onnx: every row the same: the start token largest, a NaN, then id 6 ("▁a") - it never ends;
- table_decoder_end.onnx: every row has the end token largest - the translation is empty;
- golden.tsv: game lines with their ids and decoded texts from a plain second implementation here (every
  segmentation, the best total kept); make_golden.js then checks them against the format's reference implementation
  and fills in the lines with equal best totals.

Run with Debian's python3-onnx: /usr/bin/python3 make_fixtures.py [--bench DIR] (the benchmark's larger encoder and
decoder: hidden size 512, vocabulary 8000, written to DIR at build time, not committed).
"""
import json
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

WORDS = """the a an and or of to in on at for with from by is are was were be been it this that these those you
your we our they their he she his her i me my not no yes all some any can will would should could do does did have
has had go went come came see saw look take took give gave make made get got open close door key sword shield
potion chest gold coin map quest hero king queen castle village forest cave dragon monster enemy friend help stop
wait run walk talk say said tell told ask find found need want know think time day night world life power magic
fire water earth wind light dark good bad new old great small big long little first last next back up down out
over here there now then when where why how what who which very just only also more most again still even never
always save load game level point item use press button hello thanks please sorry welcome goodbye""".split()

SUBWORDS = ["ing", "ed", "er", "est", "ly", "s", "es", "un", "re", "tion", "ness", "ful", "less", "able", "'", "’",
            "ll", "ve", "re", "t", "d", "m"]

def build_vocab():
    pieces = [("</s>", 0.0), ("<unk>", 0.0), (">>ara<<", 0.0), (">>vie<<", 0.0)]
    seen = set(p for p, _ in pieces)
    def add(p, score):
        if p not in seen:
            seen.add(p)
            pieces.append((p, score))
    add("▁", -2.5)
    add("▁the", -3.0)
    add("▁a", -3.1)
    for i, w in enumerate(WORDS):
        add("▁" + w, round(-4.0 - 0.01 * i, 4))
    for i, s in enumerate(SUBWORDS):
        add(s, round(-5.0 - 0.02 * i, 4))
    for c in "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,!?;:-\"()":
        add(c, -9.0)
        add("▁" + c, -9.5)
    add("▁#", -10.0)
    add("▁zz", -18.5)  # ties with "▁z" + "z": the earlier path is kept
    add("é", -10.0)
    add("ر", -10.0)
    pieces.append(("<pad>", 0.0))
    return pieces

def tokenizer_json(pieces):
    pad = len(pieces) - 1
    ms = {"type": "Metaspace", "replacement": "▁", "prepend_scheme": "always", "split": True}
    return {
        "version": "1.0",
        "truncation": None,
        "padding": None,
        "added_tokens": [
            {"id": 0, "content": "</s>", "single_word": False, "lstrip": False, "rstrip": False, "normalized": False,
             "special": True},
            {"id": 1, "content": "<unk>", "single_word": False, "lstrip": False, "rstrip": False,
             "normalized": False, "special": True},
            {"id": pad, "content": "<pad>", "single_word": False, "lstrip": False, "rstrip": False,
             "normalized": False, "special": True},
        ],
        "normalizer": {"type": "Precompiled", "precompiled_charsmap": None},
        "pre_tokenizer": {"type": "Sequence", "pretokenizers": [{"type": "WhitespaceSplit"}, ms]},
        "post_processor": {
            "type": "TemplateProcessing",
            "single": [{"Sequence": {"id": "A", "type_id": 0}}, {"SpecialToken": {"id": "</s>", "type_id": 0}}],
            "pair": [{"Sequence": {"id": "A", "type_id": 0}}, {"Sequence": {"id": "B", "type_id": 0}},
                     {"SpecialToken": {"id": "</s>", "type_id": 0}}],
            "special_tokens": {"</s>": {"id": "</s>", "ids": [0], "tokens": ["</s>"]}},
        },
        "decoder": ms,
        "model": {"type": "Unigram", "unk_id": 1, "vocab": [[p, s] for p, s in pieces], "byte_fallback": False},
    }

def save(graph, name, directory="."):
    m = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)], producer_name="quorvel-tests")
    m.ir_version = 8
    onnx.checker.check_model(m)
    onnx.save(m, directory + "/" + name)

def i64(name, values):
    return numpy_helper.from_array(np.array(values, dtype=np.int64), name)

def encoder(v):
    ids = helper.make_tensor_value_info("input_ids", TensorProto.INT64, [1, "n"])
    mask = helper.make_tensor_value_info("attention_mask", TensorProto.INT64, [1, "n"])
    out = helper.make_tensor_value_info("last_hidden_state", TensorProto.FLOAT, [1, "n", v])
    nodes = [helper.make_node("OneHot", ["input_ids", "depth", "values"], ["last_hidden_state"], axis=-1)]
    inits = [i64("depth", [v]), numpy_helper.from_array(np.array([0.0, 1.0], dtype=np.float32), "values")]
    return helper.make_graph(nodes, "encoder", [ids, mask], [out], inits)

def decoder_inputs(h):
    return [helper.make_tensor_value_info("input_ids", TensorProto.INT64, [1, "m"]),
            helper.make_tensor_value_info("encoder_hidden_states", TensorProto.FLOAT, [1, "n", h]),
            helper.make_tensor_value_info("encoder_attention_mask", TensorProto.INT64, [1, "n"])]

def m_shape_nodes(v):
    # shape [1, m, v] from input_ids
    return [helper.make_node("Shape", ["input_ids"], ["ids_shape"]),
            helper.make_node("Slice", ["ids_shape", "one", "two"], ["m"]),
            helper.make_node("Concat", ["one", "m", "vdim"], ["out_shape"], axis=0)], [
            i64("one", [1]), i64("two", [2]), i64("vdim", [v])]

def echo_decoder(v, end_id, marker_id):
    logits = helper.make_tensor_value_info("logits", TensorProto.FLOAT, [1, "m", v])
    shape_nodes, shape_inits = m_shape_nodes(v)
    end_row = np.zeros((1, 1, v), dtype=np.float32)
    end_row[0, 0, end_id] = 1.0
    marker_row = np.zeros((1, 1, v), dtype=np.float32)
    marker_row[0, 0, marker_id] = 1.0
    nodes = shape_nodes + [
        helper.make_node("Slice", ["encoder_hidden_states", "one", "minus_one", "one"], ["text_rows"]),
        helper.make_node("Expand", ["end_row", "out_shape"], ["end_rows"]),
        helper.make_node("Concat", ["text_rows", "marker_row", "end_rows"], ["rows"], axis=1),
        helper.make_node("Slice", ["rows", "zero", "m", "one"], ["logits"]),
    ]
    inits = shape_inits + [i64("minus_one", [-1]), i64("zero", [0]), numpy_helper.from_array(end_row, "end_row"),
                           numpy_helper.from_array(marker_row, "marker_row")]
    return helper.make_graph(nodes, "echo_decoder", decoder_inputs(v), [logits], inits)

def bad_shape_decoder(v):
    logits = helper.make_tensor_value_info("logits", TensorProto.FLOAT, [1, "m1", v])
    nodes = [helper.make_node("Shape", ["input_ids"], ["ids_shape"]),
             helper.make_node("Slice", ["ids_shape", "one", "two"], ["m"]),
             helper.make_node("Add", ["m", "one"], ["m1"]),
             helper.make_node("Concat", ["one", "m1", "vdim"], ["out_shape"], axis=0),
             helper.make_node("Expand", ["row", "out_shape"], ["logits"])]
    inits = [i64("one", [1]), i64("two", [2]), i64("vdim", [v]),
             numpy_helper.from_array(np.ones((1, 1, v), dtype=np.float32), "row")]
    return helper.make_graph(nodes, "bad_shape_decoder", decoder_inputs(v), [logits], inits)

def table_decoder(row, h):
    v = len(row)
    logits = helper.make_tensor_value_info("logits", TensorProto.FLOAT, [1, "m", v])
    shape_nodes, shape_inits = m_shape_nodes(v)
    nodes = shape_nodes + [helper.make_node("Expand", ["row", "out_shape"], ["logits"])]
    inits = shape_inits + [numpy_helper.from_array(np.array(row, dtype=np.float32).reshape(1, 1, v), "row")]
    return helper.make_graph(nodes, "table_decoder", decoder_inputs(h), [logits], inits)

# Game lines whose ids and decoded texts the tests compare with ours.
GOLDEN_LINES = [
    "Open the door.",
    "Hello there, hero!",
    "Press the button to save your game.",
    "You found 30 gold coins!",
    "  leading   and trailing  ",
    "The king's sword is gone",
    "don’t stop walking",
    "Café ⚔ dragon",
    "Welcome</s>back",
    "ر",
    "",
    "unhelpfulness",
    "zz buzz",
    "Wide\u2003space\u00a0and\u3000there",
    "</s></s>",
    "Say <unk> and >>ara<< out loud",
    "HP 100/100 - MP 5% - Lv. 12 (x3)",
    "¡Olé! 🙂 naïve façade",
]

class Tie(Exception):
    pass

def reference_encode(pieces, line):
    """A second, plain implementation: every segmentation of each word, the best total score kept (a tie is an
    error, so the line is not a golden one), characters without a piece as the unknown token, runs of them fused."""
    scores = {}
    ids = {}
    for i, (p, sc) in enumerate(pieces):
        scores[p] = sc
        ids[p] = i
    unk_score = min(sc for _, sc in pieces) - 10.0
    specials = {"</s>": 0, "<unk>": 1, "<pad>": len(pieces) - 1}
    out = []
    def words_of(text):
        for k, w in enumerate(text.split()):
            yield "▁" + w
    def best(word):
        # all segmentations by dynamic programming over every split, keeping every best total to find ties
        n = len(word)
        table = [None] * (n + 1)
        table[0] = (0.0, [[]])
        for end in range(1, n + 1):
            cands = []
            for start in range(end):
                if table[start] is None:
                    continue
                piece = word[start:end]
                if piece in scores:
                    cands.append((table[start][0] + scores[piece], [seg + [(piece, False)] for seg in table[start][1]]))
                elif end - start == 1:
                    cands.append((table[start][0] + unk_score, [seg + [(piece, True)] for seg in table[start][1]]))
            top = max(c[0] for c in cands)
            table[end] = (top, [seg for c in cands if c[0] == top for seg in c[1]])
        segs = table[n][1]
        if len(segs) != 1:
            raise Tie()
        return segs[0]
    def encode_plain(text):
        for w in words_of(text):
            # each "▁" starts a new piece
            parts = []
            cur = ""
            for ch in w:
                if ch == "▁" and cur:
                    parts.append(cur)
                    cur = ""
                cur += ch
            if cur:
                parts.append(cur)
            for part in parts:
                prev_unk = False
                for piece, unk in best(part):
                    if unk:
                        if not prev_unk:
                            out.append(1)
                        prev_unk = True
                    else:
                        out.append(ids[piece])
                        prev_unk = False
    rest = line
    while True:
        hits = [(rest.find(t), t) for t in specials if rest.find(t) >= 0]
        if not hits:
            break
        at, tok = min(hits, key=lambda h: (h[0], -len(h[1])))
        encode_plain(rest[:at])
        out.append(specials[tok])
        rest = rest[at + len(tok):]
    encode_plain(rest)
    out.append(0)
    return out

def reference_decode(pieces, ids):
    toks = [pieces[i][0] for i in ids if i not in (0, 1, len(pieces) - 1)]
    text = ""
    for k, t in enumerate(toks):
        text += t.replace("▁", "") if k == 0 else t.replace("▁", " ")
    return text

def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--bench":
        # hidden size 512, vocabulary 8000: an encoder that embeds the ids, and a decoder of one projection layer
        rng = np.random.default_rng(7)
        h, v = 512, 8000
        emb = numpy_helper.from_array(rng.standard_normal((v, h)).astype(np.float32) * 0.05, "emb")
        ids = helper.make_tensor_value_info("input_ids", TensorProto.INT64, [1, "n"])
        mask = helper.make_tensor_value_info("attention_mask", TensorProto.INT64, [1, "n"])
        hidden = helper.make_tensor_value_info("last_hidden_state", TensorProto.FLOAT, [1, "n", h])
        save(helper.make_graph([helper.make_node("Gather", ["emb", "input_ids"], ["last_hidden_state"])],
                               "bench_encoder", [ids, mask], [hidden], [emb]), "bench_encoder.onnx", sys.argv[2])
        logits = helper.make_tensor_value_info("logits", TensorProto.FLOAT, [1, "m", v])
        w = numpy_helper.from_array(rng.standard_normal((h, v)).astype(np.float32) * 0.05, "w")
        nodes = [helper.make_node("Gather", ["emb", "input_ids"], ["x"]),
                 helper.make_node("ReduceMean", ["encoder_hidden_states"], ["ctx"], axes=[1], keepdims=1),
                 helper.make_node("Add", ["x", "ctx"], ["y"]),
                 helper.make_node("MatMul", ["y", "w"], ["logits"])]
        save(helper.make_graph(nodes, "bench_decoder", decoder_inputs(h), [logits], [w, emb]),
             "bench_decoder.onnx", sys.argv[2])
        return
    pieces = build_vocab()
    with open("tokenizer.json", "w", encoding="utf-8") as f:
        json.dump(tokenizer_json(pieces), f, ensure_ascii=False, indent=1)
        f.write("\n")
    with open("golden.tsv", "w", encoding="utf-8") as f:
        f.write("# line\tids with the end token\tdecoded text (special tokens skipped)\n")
        for line in GOLDEN_LINES:
            try:
                ids = reference_encode(pieces, line)
                f.write(line + "\t" + " ".join(map(str, ids)) + "\t" + reference_decode(pieces, ids) + "\n")
            except Tie:
                f.write(line + "\t-\t-\n")  # equal best totals: make_golden.js fills in the format's choice
    v = len(pieces)
    save(encoder(v), "echo_encoder.onnx")
    save(echo_decoder(v, 0, [p for p, _ in pieces].index("▁#")), "echo_decoder.onnx")
    save(bad_shape_decoder(v), "bad_shape_decoder.onnx")
    # ids: 0 "</s>" (end), 6 "▁a"; the start token is the last id ("<pad>")
    run = [0.0] * v
    run[v - 1] = 100.0
    run[5] = float("nan")
    run[6] = 50.0
    save(table_decoder(run, v), "table_decoder_run.onnx")
    end = [0.0] * v
    end[0] = 10.0
    save(table_decoder(end, v), "table_decoder_end.onnx")

main()
