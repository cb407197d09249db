// Self-signed certificates for the test's own TLS servers, made by openssl.
import { execFileSync } from "node:child_process";
import { join } from "node:path";

export interface Certificate {
  /** PEM files in the folder the certificate was made in. */
  cert: string;
  key: string;
}

/**
 * Writes cert.pem and key.pem (RSA 2048, no pass phrase) into `dir`, for `commonName` and
 * valid for `days`; `altNames` in openssl's form, e.g. "DNS:localhost,IP:127.0.0.1".
 */
export function selfSignedCertificate(
  dir: string,
  options: { commonName: string; days: number; altNames?: string },
): Certificate {
  const made = { cert: join(dir, "cert.pem"), key: join(dir, "key.pem") };
  const args = ["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", made.key];
  args.push("-out", made.cert, "-days", String(options.days), "-subj", `/CN=${options.commonName}`);
  if (options.altNames) args.push("-addext", `subjectAltName=${options.altNames}`);
  execFileSync("openssl", args, { stdio: "ignore" });
  return made;
}
