#!/usr/bin/python3
"""Prints a received message as JSON: subject, from, to, body lines, attachments."""
import email, email.header, email.policy, json, sys
m = email.message_from_binary_file(open(sys.argv[1], "rb"), policy=email.policy.default)
out = {"subject": str(m["subject"]), "from": str(m["from"]), "to": str(m["to"]), "body": [], "files": []}
for part in m.walk():
    if part.is_multipart():
        continue
    if part.get_filename():
        out["files"].append([part.get_filename(), part.get_payload(decode=True).decode("utf-8")])
    else:
        out["body"] = part.get_payload(decode=True).decode("utf-8").split("\r\n")
print(json.dumps(out))
