#!/usr/bin/env python3
# The length of every production function: the C++ functions outside */tests/*, */bench/* and fuzz/, and the named
# JavaScript functions of ui/*.js (ui/tests and ui/bench left out). A function counts from its signature line to its
# closing brace. Prints the count of functions, the share over 40 lines, the counts over 120 and over 200, and the
# functions over 120 lines, longest first.
#
# Usage: python3 scripts/function_lengths.py [TREE] [--over N] [--all]
#   TREE      the source tree (default: the folder above this script); git's tracked files when it is a checkout
#   --over N  list the functions over N lines instead of over 120
#   --all     list every function (length, file:line, name), longest first
#   --check LIST
#             the house rule as a test: exits 1 when a function is over 200 lines, when one over 120 is not named in
#             LIST (lines "path name", # comments), or when a function LIST names is no longer over 120 (take its line
#             out: the list only shrinks)
#
# C++ is read by a brace-matching scan: comments, strings, character literals, raw strings and preprocessor lines are
# blanked first; a brace at namespace or class scope opens a function when what stands before it is a parameter list
# (with its qualifiers, a trailing return type or a constructor's initializer list). Lambdas and local classes stay
# part of the function around them. In JavaScript every named function counts on its own (declarations, methods,
# `name = function` and `name = (...) => {`), nested ones too; anonymous callbacks and wrappers stay part of the code
# around them.

import os
import re
import signal
import subprocess
import sys

CPP_ENDINGS = ('.cpp', '.cc', '.cxx', '.h', '.hpp', '.hh', '.ipp')
SCOPE_WORDS = re.compile(r'\b(namespace|class|struct|union|enum)\b')
ACCESS = re.compile(r'^\s*((public|private|protected)(\s+(Q_SLOTS|slots))?|Q_SIGNALS|signals)\s*:(?!:)')
IDENT = re.compile(r'[A-Za-z_~][A-Za-z_0-9]*')


def tracked_files(tree):
    try:
        out = subprocess.run(['git', '-C', tree, 'ls-files'], capture_output=True, text=True, check=True).stdout
        return [f for f in out.splitlines() if os.path.isfile(os.path.join(tree, f))]
    except (OSError, subprocess.CalledProcessError):
        found = []
        for root, _, names in os.walk(tree):
            found += [os.path.relpath(os.path.join(root, n), tree) for n in names]
        return found


def is_production_cpp(path):
    if not path.endswith(CPP_ENDINGS) or path.startswith('fuzz/'):
        return False
    parts = path.split('/')
    return 'tests' not in parts[:-1] and 'bench' not in parts[:-1] and 'node_modules' not in parts


def is_production_js(path):
    parts = path.split('/')
    return path.endswith('.js') and parts[0] == 'ui' and len(parts) == 2


# ---- C++ ----------------------------------------------------------------------------------------------------------

def blank(chars, start, end):
    for k in range(start, end):
        if chars[k] != '\n':
            chars[k] = ' '


def quoted_end(text, i):
    """Just past the quote that closes the string or character literal opened at i (or the line's end)."""
    j = i + 1
    while j < len(text) and text[j] != text[i] and text[j] != '\n':
        j += 2 if text[j] == '\\' else 1
    return j + 1


def clean_cpp(text):
    """The text with comments, literals and preprocessor lines turned into spaces (line breaks kept)."""
    chars = list(text)
    n = len(text)
    i = 0
    line_start = True
    while i < n:
        c = text[i]
        if c == '\n':
            line_start = True
            i += 1
            continue
        if line_start and c == '#':
            j = i
            while j < n and text[j] != '\n':
                if text.startswith('//', j):
                    break
                if text.startswith('/*', j):
                    k = text.find('*/', j + 2)
                    j = n if k < 0 else k + 2
                    continue
                if text[j] == '\\' and j + 1 < n and text[j + 1] == '\n':
                    j += 2
                    continue
                j += 1
            blank(chars, i, j)
            i = j
            continue
        if not c.isspace():
            line_start = False
        if text.startswith('//', i):
            j = text.find('\n', i)
            j = n if j < 0 else j
            blank(chars, i, j)
            i = j
        elif text.startswith('/*', i):
            j = text.find('*/', i + 2)
            j = n if j < 0 else j + 2
            blank(chars, i, j)
            i = j
        elif c == '"':
            m = re.search(r'(?:u8|u|U|L)?R$', text[max(0, i - 3):i])
            if m and not (i - len(m.group(0)) > 0 and (text[i - len(m.group(0)) - 1].isalnum() or text[i - len(m.group(0)) - 1] == '_')):
                open_paren = text.find('(', i)
                delim = text[i + 1:open_paren]
                close = text.find(')' + delim + '"', open_paren)
                j = n if close < 0 else close + len(delim) + 2
            else:
                j = quoted_end(text, i)
            blank(chars, i + 1, j - 1)
            i = j
        elif c == "'":
            k = i - 1
            while k >= 0 and (text[k].isalnum() or text[k] in "_'."):
                k -= 1
            if k + 1 < i and text[k + 1].isdigit():  # a digit separator (1'000)
                i += 1
                continue
            j = quoted_end(text, i)
            blank(chars, i + 1, j - 1)
            i = j
        else:
            i += 1
    return ''.join(chars)


def matching(text, at, step):
    """Where the bracket at `at` is closed (step 1, from an opening one) or opened (step -1, from a closing one)."""
    pairs = {'(': ')', '{': '}', ')': '(', '}': '{'}
    d = 0
    k = at
    while 0 <= k < len(text):
        if text[k] == text[at]:
            d += 1
        elif text[k] == pairs[text[at]]:
            d -= 1
            if d == 0:
                return k
        k += step
    return k


def top_level(header):
    """The header with every bracketed group (), [], <...> left as it is but a depth per character."""
    depth = []
    d = 0
    for ch in header:
        if ch in '([':
            depth.append(d)
            d += 1
        elif ch in ')]':
            d = max(0, d - 1)
            depth.append(d)
        else:
            depth.append(d)
    return depth


def strip_template_prefix(h):
    h = h.lstrip()
    while True:
        h = re.sub(r'^\[\[[^\]]*\]\]\s*', '', h)
        if not h.startswith('template'):
            return h
        j = h.find('<')
        if j < 0:
            return h
        d = 0
        k = j
        while k < len(h):
            if h[k] == '<':
                d += 1
            elif h[k] == '>':
                d -= 1
                if d == 0:
                    break
            k += 1
        h = h[k + 1:].lstrip()


def function_name(header):
    """The name of the function whose body the header opens, or None when the brace opens something else."""
    h = header
    while True:
        m = ACCESS.match(h)
        if not m:
            break
        h = h[m.end():]
    h = strip_template_prefix(h)
    if not h.strip():
        return None
    depth = top_level(h)
    # a constructor's initializer list: a single ':' at depth 0 after a ')'
    for k, ch in enumerate(h):
        if ch == ':' and depth[k] == 0 and h[k - 1:k] != ':' and h[k + 1:k + 2] != ':':
            before = h[:k].rstrip()
            if before.endswith(')') or re.search(r'\)\s*(noexcept|const)?\s*$', before):
                h = before
                depth = depth[:len(h)]
                break
            return None  # a base-clause (struct X : Y) or a label
    if SCOPE_WORDS.search(''.join(ch if depth[k] == 0 else ' ' for k, ch in enumerate(h))) and \
            not re.search(r'\boperator\b', h):
        # "enum class", "struct X", "namespace": a scope, unless the word stands only in a return type "struct X* f()"
        flat = ''.join(ch if depth[k] == 0 else ' ' for k, ch in enumerate(h))
        if not re.search(r'\)\s*[\w\s&>*-]*$', flat) or re.match(r'\s*namespace\b', flat):
            return None
    flat = ''.join(ch if depth[k] == 0 else ' ' for k, ch in enumerate(h))
    if re.search(r'(?<![=!<>+\-*/%&|^])=(?!=)', flat) and not re.search(r'\boperator\s*\S*=', flat):
        return None  # an initializer: "int t[] = {", a lambda held in a variable
    # the last parameter list: its ')' is followed only by qualifiers or a trailing return type
    close = None
    for k in range(len(h) - 1, -1, -1):
        if h[k] == ')' and depth[k] == 0:
            rest = h[k + 1:]
            arrow = rest.find('->')
            tail = rest if arrow < 0 else rest[:arrow]
            if re.fullmatch(r'(\s|const|volatile|noexcept|override|final|mutable|&|&&|try|requires\b.*|\(.*\))*', tail):
                close = k
                break
            return None
    if close is None:
        return None
    before = h[:matching(h, close, -1)].rstrip()
    m = re.search(r'((?:[A-Za-z_][\w]*\s*(?:<[^;{}()]*>)?\s*::\s*)*~?\s*(?:operator\s*(?:\(\)|[^\s(]+|\s+[\w:<>*& ]+)|[A-Za-z_]\w*))$', before)
    if not m:
        return None
    name = re.sub(r'\s+', '', m.group(1))
    if name in ('if', 'for', 'while', 'switch', 'catch', 'return', 'sizeof', 'decltype', 'alignas', 'static_assert'):
        return None
    return name


MACRO_LINE = re.compile(r'\s*[A-Z][A-Z0-9_]+\b\s*(\((?:[^()]|\([^()]*\))*\))?[ \t]*\n')


def signature_start(header):
    """Where the signature begins in the text before a body: past access specifiers and lines of macros (Q_OBJECT,
    Q_PROPERTY(...)) that end no statement with a ';'."""
    k = 0
    while True:
        m = ACCESS.match(header, k) or MACRO_LINE.match(header, k)
        if not m:
            break
        k = m.end()
    return k + len(header[k:]) - len(header[k:].lstrip())


def cpp_functions(path, text):
    clean = clean_cpp(text)
    line_of = []
    line = 1
    for ch in clean:
        line_of.append(line)
        if ch == '\n':
            line += 1
    found = []
    stack = []          # kinds of the open braces: 'scope', 'func', 'other'
    header_start = 0    # where the text before the next brace at scope level starts
    in_ctor_init = None
    i = 0
    n = len(clean)
    while i < n:
        ch = clean[i]
        inside = any(k != 'scope' for k in stack)
        if ch == '{':
            if inside:
                stack.append('other')
            else:
                header = clean[header_start:i]
                stripped = header.rstrip()
                # a brace initializer of a member in a constructor's initializer list ("x_{1}" before the body), or
                # one inside the parameter list (a default argument "= {}")
                if (header.count('(') > header.count(')')) or \
                        (re.search(r'\)\s*(noexcept\s*)?:(?!:)', header) and stripped and (stripped[-1].isalnum() or stripped[-1] in '_>')):
                    i = matching(clean, i, 1) + 1
                    continue
                name = function_name(header)
                if name:
                    first = line_of[min(header_start + signature_start(header), n - 1)]
                    stack.append(('func', name, first))
                else:
                    stack.append('scope' if SCOPE_WORDS.search(header) or re.search(r'\bextern\s*"\s*"\s*$', header)
                                 else 'other')
            header_start = i + 1
        elif ch == '}':
            if stack:
                top = stack.pop()
                if isinstance(top, tuple):
                    found.append((line_of[i] - top[2] + 1, path, top[2], top[1]))
            if not any(k != 'scope' for k in stack):
                header_start = i + 1
        elif ch == ';' and not inside:
            header_start = i + 1
        i += 1
    return found


# ---- JavaScript ---------------------------------------------------------------------------------------------------

REGEX_BEFORE = set('(,=:[!&|?{};+-*%<>~^')
REGEX_WORDS = {'return', 'typeof', 'case', 'do', 'else', 'in', 'of', 'new', 'delete', 'void', 'throw', 'yield', 'await'}


def clean_js(text):
    """The text with comments, strings, template literals (but not their ${} code) and regexes blanked."""
    chars = list(text)
    n = len(text)
    i = 0
    templates = []  # brace depth at which each open ${ started
    depth = 0
    last = ''       # the last significant character or word
    while i < n:
        c = text[i]
        if c.isspace():
            i += 1
            continue
        if text.startswith('//', i):
            j = text.find('\n', i)
            j = n if j < 0 else j
            blank(chars, i, j)
            i = j
            continue
        if text.startswith('/*', i):
            j = text.find('*/', i + 2)
            j = n if j < 0 else j + 2
            blank(chars, i, j)
            i = j
            continue
        if c in '\'"':
            j = quoted_end(text, i)
            blank(chars, i + 1, j - 1)
            i = j
            last = 'x'
            continue
        if c == '`' or (c == '}' and templates and templates[-1] == depth):
            if c == '}':
                templates.pop()
            j = i + 1
            while j < n and text[j] != '`':
                if text[j] == '\\':
                    j += 2
                    continue
                if text.startswith('${', j):
                    break
                j += 1
            blank(chars, i + 1, j)
            if j < n and text[j] == '`':
                i = j + 1
                last = 'x'
            else:
                templates.append(depth)
                i = j + 2
                last = '{'
            continue
        if c == '/' and (last == '' or last in REGEX_BEFORE or last in REGEX_WORDS):
            j = i + 1
            in_class = False
            while j < n and text[j] != '\n':
                if text[j] == '\\':
                    j += 2
                    continue
                if text[j] == '[':
                    in_class = True
                elif text[j] == ']':
                    in_class = False
                elif text[j] == '/' and not in_class:
                    break
                j += 1
            blank(chars, i + 1, j)
            i = j + 1
            last = 'x'
            continue
        m = IDENT.match(text, i)
        if m and not c == '~':
            last = m.group(0)
            i = m.end()
            continue
        if c == '{':
            depth += 1
        elif c == '}':
            depth -= 1
        last = c
        i += 1
    return ''.join(chars)


JS_KEYWORDS = {'if', 'for', 'while', 'switch', 'catch', 'with', 'function', 'return'}


def js_name(before):
    """The name of the function whose body opens after `before`, or None (a block, an object, an anonymous one)."""
    b = before.rstrip()
    m = re.search(r'\bfunction\s*\*?\s*([A-Za-z_$][\w$]*)?\s*\([^()]*(?:\([^()]*\)[^()]*)*\)$', b)
    if m:
        if m.group(1):
            return m.group(1)
        return held_name(b[:m.start()])
    if b.endswith('=>'):
        head = b[:-2].rstrip()
        if head.endswith(')'):
            head = head[:matching(head, len(head) - 1, -1)]
        else:
            head = re.sub(r'[A-Za-z_$][\w$]*$', '', head)
        head = re.sub(r'\basync\s*$', '', head.rstrip())
        return held_name(head)
    m = re.search(r'(?:^|[;{},\s])(?:(?:static|async|get|set)\s+)*\*?\s*([A-Za-z_$][\w$]*)\s*\([^()]*(?:\([^()]*\)[^()]*)*\)$', b)
    if m and m.group(1) not in JS_KEYWORDS:
        # a method "name(...) {" in a class or an object literal, not a call such as "if (x) {"
        pre = b[:m.start(1)].rstrip()
        if pre == '' or pre[-1] in ';{},' or re.search(r'\b(static|async|get|set)$', pre):
            return m.group(1)
    return None


def held_name(head):
    head = head.rstrip()
    m = re.search(r'([A-Za-z_$][\w$.]*)\s*(?:=|:)$', head)
    if m and not head.endswith('=='):
        return m.group(1)
    return None


def js_functions(path, text):
    clean = clean_js(text)
    found = []
    stack = []
    line = 1
    for i, ch in enumerate(clean):
        if ch == '\n':
            line += 1
        elif ch == '{':
            name = js_name(clean[max(0, i - 400):i])
            if name:
                start = clean.rfind('\n', 0, i)
                # the signature line: where the statement holding the name begins
                head = clean[max(0, i - 400):i]
                pos = head.rfind(name)
                start_line = line - head[pos:].count('\n') if pos >= 0 else line
                stack.append((name, start_line))
            else:
                stack.append(None)
        elif ch == '}':
            if stack:
                top = stack.pop()
                if top:
                    found.append((line - top[1] + 1, path, top[1], top[0]))
    return found


# ---- report -------------------------------------------------------------------------------------------------------

def summary(label, funcs, over):
    total = len(funcs)
    share = 100.0 * sum(1 for f in funcs if f[0] > 40) / total if total else 0.0
    print(f'{label}: {total} functions, {share:.1f}% over 40 lines, '
          f'{sum(1 for f in funcs if f[0] > 120)} over 120, {sum(1 for f in funcs if f[0] > 200)} over 200')


HARD_LIMIT = 200
LISTED_LIMIT = 120


def read_list(path):
    """The (path, name) pairs of a list file: one "path name" a line; blank lines and # comments are skipped."""
    pairs = set()
    with open(path, encoding='utf-8') as f:
        for n, raw in enumerate(f, 1):
            line = raw.split('#', 1)[0].strip()
            if not line:
                continue
            parts = line.split()
            if len(parts) != 2:
                sys.exit(f'{path}:{n}: expected "path name", found {raw.strip()!r}')
            pairs.add((parts[0], parts[1]))
    return pairs


def check(funcs, list_path):
    """Prints every breach of the length rule; the exit status the test reports."""
    allowed = read_list(list_path)
    faults = []
    long_ones = set()
    for length, path, line, name in sorted(funcs, key=lambda f: (-f[0], f[1], f[2])):
        if length > HARD_LIMIT:
            faults.append(f'{path}:{line} {name}: {length} lines, over the limit of {HARD_LIMIT}')
        elif length > LISTED_LIMIT:
            long_ones.add((path, name))
            if (path, name) not in allowed:
                faults.append(f'{path}:{line} {name}: {length} lines; a new function over {LISTED_LIMIT} lines: '
                              f'cut it into named steps')
    for path, name in sorted(allowed - long_ones):
        faults.append(f'{list_path}: "{path} {name}" is no longer over {LISTED_LIMIT} lines (or gone): '
                      f'take its line out of the list')
    for f in faults:
        print(f)
    print(f'{len(faults)} breach(es) of the function length rule' if faults else 'function lengths: within the rule')
    return 1 if faults else 0


def main(argv):
    tree = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    over = 120
    show_all = False
    check_list = None
    args = list(argv)
    while args:
        a = args.pop(0)
        if a == '--over':
            over = int(args.pop(0))
        elif a == '--all':
            show_all = True
        elif a == '--check':
            check_list = args.pop(0)
        else:
            tree = a
    cpp, js = [], []
    for path in tracked_files(tree):
        if is_production_cpp(path) or is_production_js(path):
            with open(os.path.join(tree, path), encoding='utf-8', errors='replace') as f:
                text = f.read()
            (cpp if path.endswith(CPP_ENDINGS) else js).extend(
                cpp_functions(path, text) if path.endswith(CPP_ENDINGS) else js_functions(path, text))
    if check_list:
        return check(cpp + js, check_list)
    summary('C++', cpp, over)
    summary('JavaScript', js, over)
    summary('all', cpp + js, over)
    listed = sorted(cpp + js, key=lambda f: (-f[0], f[1], f[2]))
    if not show_all:
        listed = [f for f in listed if f[0] > over]
        print(f'over {over} lines:')
    for length, path, line, name in listed:
        print(f'{length:6d}  {path}:{line}  {name}')
    return 0


if __name__ == '__main__':
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)  # quiet when piped into head
    sys.exit(main(sys.argv[1:]))
