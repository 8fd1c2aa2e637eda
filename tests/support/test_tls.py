"""A certificate authority and a server certificate for the loopback test servers, made
with openssl in a scratch folder: the CA's certificate is FOLDER/ca.pem, which the tests
trust; the server's names are the test hosts and the loopback addresses."""
import os
import ssl
import subprocess

NAMES = "DNS:a.test,DNS:b.test,DNS:c.test,DNS:localhost,IP:127.0.0.1,IP:127.0.0.2,IP:127.0.0.3,DNS:www.kestravo.example"


def server_context(folder):
    os.makedirs(folder, exist_ok=True)

    def run(*args):
        subprocess.run(["openssl"] + list(args), check=True, cwd=folder, capture_output=True)

    run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Test CA",
        "-keyout", "ca.key", "-out", "ca.pem")
    run("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=a.test", "-keyout", "server.key", "-out", "server.csr")
    with open(os.path.join(folder, "ext.cnf"), "w") as f:
        f.write("subjectAltName=" + NAMES + "\n")
    run("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
        "-days", "2", "-extfile", "ext.cnf", "-out", "server.pem")
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(folder, "server.pem"), os.path.join(folder, "server.key"))
    return context
