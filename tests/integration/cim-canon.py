#!/usr/bin/env python3
"""Turns one CIM answer into sorted canonical lines, so that a broker's answer
(the CIM-XML that `wbemcli -dx` prints) and the tool's (`nexa-cim --json`)
can be compared with diff.

usage: cim-canon.py xml FILE [--mask PROP,...] [--drop-dotted]   # wbemcli -dx output
       cim-canon.py json FILE [--mask PROP,...] [--drop-dotted]  # nexa-cim --json output
       cim-canon.py json FILE --stderr ERRFILE   # ... a failed request: its status code
       cim-canon.py indication FILE [--mask PROP,...]  # a listener log, or nexa-cim watch --json;
                                                 # masked properties are left out
       cim-canon.py paths FILE                   # nexa-cim --json ein: the paths, one a line

One line per object path, one per property (`PATH | NAME = VALUE`), one per
method result. What legitimately differs between the two is left out: the
host and port of a path, the namespace of a reference, key and property
order, unset (NULL) properties, and the values of masked properties (their
presence is still compared). Values keep their kind: a string is quoted,
a number is not, a reference is REF(...)."""
import json
import re
import sys
import xml.etree.ElementTree as ET

INTEGER = re.compile(r"^[us]int(8|16|32|64)$")
# A reference as the tool prints it: a namespace, a class and its first key.
PATH_TEXT = re.compile(r"^(//[^/]+/)?[A-Za-z0-9_]+(/[A-Za-z0-9_]+)*:[A-Za-z_][A-Za-z0-9_]*\.[A-Za-z_][A-Za-z0-9_]*=")


def fail(message):
    sys.stderr.write(f"cim-canon: {message}\n")
    sys.exit(2)


# ---- object paths in text: ns:Class.Key="value",Key=1 ----

def parse_path_text(text):
    text = re.sub(r"^//[^/]+/", "", text)
    cls_start = 0
    in_quote = False
    i = 0
    while i < len(text):
        c = text[i]
        if c == '"':
            in_quote = not in_quote
        elif c == "\\" and in_quote:
            i += 1
        elif c == ":" and not in_quote:
            cls_start = i + 1
            break
        elif c == "." and not in_quote:
            break
        i += 1
    rest = text[cls_start:]
    cls, _, keys_text = rest.partition(".")
    keys = {}
    i = 0
    while i < len(keys_text):
        eq = keys_text.index("=", i)
        name = keys_text[i:eq]
        i = eq + 1
        if keys_text[i] == '"':
            i += 1
            value = []
            while keys_text[i] != '"':
                if keys_text[i] == "\\":
                    i += 1
                value.append(keys_text[i])
                i += 1
            i += 1
            raw = "".join(value)
            keys[name] = canon_ref_text(raw) if PATH_TEXT.match(raw) else json.dumps(raw)
        else:
            end = keys_text.find(",", i)
            end = len(keys_text) if end < 0 else end
            keys[name] = keys_text[i:end]
            i = end
        if i < len(keys_text):
            if keys_text[i] != ",":
                fail(f"cannot read the path {text}")
            i += 1
    return canon_path(cls, keys)


def canon_path(cls, keys):
    return cls + "." + ",".join(f"{k}={keys[k]}" for k in sorted(keys, key=str.lower))


def canon_ref_text(text):
    return "REF(" + parse_path_text(text) + ")"


def canon_json_value(value):
    if value is None:
        return None
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, int):
        return str(value)
    if isinstance(value, float):
        return repr(value)
    if isinstance(value, list):
        return "{" + ", ".join(canon_json_value(v) for v in value) + "}"
    if isinstance(value, str) and PATH_TEXT.match(value):
        return canon_ref_text(value)
    return json.dumps(value)


# ---- CIM-XML ----

def xml_path(element):
    """An INSTANCENAME, or a path element holding one."""
    name = element if element.tag == "INSTANCENAME" else element.find(".//INSTANCENAME")
    if name is None:
        fail(f"no INSTANCENAME in {element.tag}")
    keys = {}
    for binding in name.findall("KEYBINDING"):
        keys[binding.get("NAME")] = xml_key_value(binding)
    single = name.find("KEYVALUE")
    if single is not None:
        keys[""] = xml_scalar(single.text or "", single.get("VALUETYPE", "string"), single.get("TYPE"))
    return canon_path(name.get("CLASSNAME"), keys)


def xml_key_value(binding):
    kv = binding.find("KEYVALUE")
    if kv is not None:
        return xml_scalar(kv.text or "", kv.get("VALUETYPE", "string"), kv.get("TYPE"))
    ref = binding.find("VALUE.REFERENCE")
    if ref is not None:
        return "REF(" + xml_path(ref) + ")"
    fail(f"key {binding.get('NAME')} has no value")


def xml_scalar(text, valuetype, cimtype=None):
    """A KEYVALUE (VALUETYPE string/numeric/boolean, maybe TYPE) or a VALUE of a TYPE."""
    kind = cimtype or valuetype
    if kind == "numeric" or INTEGER.match(kind or ""):
        return str(int(text.strip(), 0))
    if kind in ("real32", "real64"):
        return repr(float(text))
    if kind == "boolean":
        return text.strip().lower()
    if kind == "reference":
        return canon_ref_text(text)
    return json.dumps(text)


def xml_value(prop):
    cimtype = prop.get("TYPE") or prop.get("PARAMTYPE") or "string"
    if prop.tag in ("PROPERTY.REFERENCE",) or cimtype == "reference":
        ref = prop.find("VALUE.REFERENCE")
        return None if ref is None else "REF(" + xml_path(ref) + ")"
    array = prop.find("VALUE.ARRAY")
    if array is not None:
        return "{" + ", ".join(xml_scalar(v.text or "", None, cimtype) for v in array.findall("VALUE")) + "}"
    refarray = prop.find("VALUE.REFARRAY")
    if refarray is not None:
        return "{" + ", ".join("REF(" + xml_path(r) + ")" for r in refarray.findall("VALUE.REFERENCE")) + "}"
    value = prop.find("VALUE")
    return None if value is None else xml_scalar(value.text or "", None, cimtype)


# OpenPegasus drops the properties a class does not declare: the dotted
# SMART readings.
DROP_DOTTED = False


def instance_lines(path, properties, mask):
    lines = [path]
    for name, value in properties:
        if value is None or (DROP_DOTTED and "." in name):
            continue
        lines.append(f"{path} | {name} = {'<masked>' if name in mask else value}")
    return lines


def xml_properties(instance):
    return [(p.get("NAME"), xml_value(p)) for p in instance
            if p.tag in ("PROPERTY", "PROPERTY.ARRAY", "PROPERTY.REFERENCE")]


def read_wbemcli_xml(text):
    """The response that `wbemcli -dx` printed after 'From server:'."""
    start = text.rfind("From server: <?xml")
    if start < 0:
        fail("no CIM-XML response in the wbemcli output")
    body = text[start + len("From server: "):]
    end = body.find("</CIM>")
    if end < 0:
        fail("the CIM-XML response is cut short")
    return ET.fromstring(body[body.find("<CIM"):end + len("</CIM>")])


def canon_xml(root, mask):
    lines = []
    error = root.find(".//ERROR")
    if error is not None:
        return [f"ERROR {error.get('CODE')}"]
    method = root.find(".//METHODRESPONSE")
    if method is not None:
        ret = method.find("RETURNVALUE")
        if ret is not None:
            lines.append(f"ReturnValue = {xml_value(ret)}")
        for param in method.findall("PARAMVALUE"):
            lines.append(f"out {param.get('NAME')} = {xml_value(param)}")
        return sorted(lines)
    ret = root.find(".//IRETURNVALUE")
    if ret is None:
        return []
    for child in ret:
        if child.tag in ("VALUE.NAMEDINSTANCE", "VALUE.OBJECTWITHPATH", "VALUE.INSTANCEWITHPATH"):
            instance = child.find("INSTANCE")
            lines += instance_lines(xml_path(child), xml_properties(instance), mask)
        elif child.tag in ("INSTANCENAME", "OBJECTPATH", "INSTANCEPATH"):
            lines.append(xml_path(child))
        elif child.tag == "INSTANCE":
            lines += instance_lines(child.get("CLASSNAME") + ".?", xml_properties(child), mask)
        else:
            fail(f"cannot read a {child.tag} in the answer")
    return sorted(lines)


def canon_json(data, mask):
    if isinstance(data, dict) and "returnValue" in data:
        lines = [f"ReturnValue = {canon_json_value(data['returnValue'])}"]
        for name, value in (data.get("outArgs") or {}).items():
            lines.append(f"out {name} = {canon_json_value(value)}")
        return sorted(lines)
    if not isinstance(data, list):
        fail("the tool's answer is neither a list nor a method result")
    lines = []
    for item in data:
        if isinstance(item, str):
            lines.append(parse_path_text(item))
        else:
            props = [(k, canon_json_value(v)) for k, v in item["properties"].items()]
            lines += instance_lines(parse_path_text(item["path"]), props, mask)
    return sorted(lines)


# The CIM status codes of the CMPI return codes the tool names.
STATUS_CODES = {"FAILED": 1, "ACCESS_DENIED": 2, "INVALID_NAMESPACE": 3, "INVALID_PARAMETER": 4,
                "INVALID_CLASS": 5, "NOT_FOUND": 6, "NOT_SUPPORTED": 7}


def tool_error(stderr):
    """A failed request of the tool, as the broker's ERROR element reads."""
    text = open(stderr, encoding="utf-8", errors="replace").read() if stderr else ""
    found = re.search(r"CMPI_RC_ERR_([A-Z_]+)", text)
    if not found or found.group(1) not in STATUS_CODES:
        fail("the tool printed no answer" + (f": {text.strip()}" if text.strip() else ""))
    return [f"ERROR {STATUS_CODES[found.group(1)]}"]


def canon_indications(text):
    """Indications as delivered to a listener (its JSON log: the CIM-XML body)
    or as the tool's `watch --json` prints them (one JSON object a line)."""
    lines = []
    for line in text.splitlines():
        if not line.strip():
            continue
        record = json.loads(line)
        if "body" in record:
            body = record["body"]
            root = ET.fromstring(body[body.find("<CIM"):])
            for instance in root.iter("INSTANCE"):
                props = xml_properties(instance)
                lines += [f"{instance.get('CLASSNAME')} | {n} = {v}" for n, v in props if v is not None]
        else:
            props = record["properties"]
            cls = parse_path_text(record["path"]).split(".", 1)[0]
            lines += [f"{cls} | {n} = {canon_json_value(v)}" for n, v in props.items() if v is not None]
    return sorted(lines)


def main():
    if len(sys.argv) < 3:
        fail(__doc__)
    kind, name = sys.argv[1], sys.argv[2]
    global DROP_DOTTED
    mask = set()
    stderr = None
    options = sys.argv[3:]
    while options:
        option = options.pop(0)
        if option == "--mask" and options:
            mask = set(filter(None, options.pop(0).split(",")))
        elif option == "--drop-dotted":
            DROP_DOTTED = True
        elif option == "--stderr" and options:
            stderr = options.pop(0)
        else:
            fail(f"unknown option {option}")
    with open(name, encoding="utf-8", errors="replace") as f:
        text = f.read()
    if kind == "xml":
        lines = canon_xml(read_wbemcli_xml(text), mask)
    elif kind == "json":
        lines = canon_json(json.loads(text), mask) if text.strip() else tool_error(stderr)
    elif kind == "indication":
        lines = [line for line in canon_indications(text) if line.split(" | ")[1].split(" = ")[0] not in mask]
    elif kind == "paths":
        lines = [p for p in json.loads(text)]
    else:
        fail(f"unknown kind {kind}")
    for line in lines:
        print(line)


if __name__ == "__main__":
    main()
