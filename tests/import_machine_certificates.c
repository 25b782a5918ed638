/* Puts certificates into the local machine's My store, as a plant's PKI
 * enrols a computer through the RSA and AES provider: each DER file's
 * certificate, with the key of a PRIVATEKEYBLOB file that follows it (a
 * key exchange key, in a container of the machine key set named after the
 * certificate's SHA-1 thumbprint), or without a key. Exit status 0, or 1
 * with a line on standard error. */
#include <windows.h>

#include <stdio.h>
#include <wchar.h>
#include <wincrypt.h>

static int Failed(const char *what) {
  fprintf(stderr, "import_machine_certificates: %s: error 0x%08lX\n", what,
          (unsigned long)GetLastError());
  return 1;
}

static BOOL ReadAll(const wchar_t *path, BYTE *bytes, DWORD limit, DWORD *size) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
  if (file == INVALID_HANDLE_VALUE)
    return FALSE;
  const BOOL read = ReadFile(file, bytes, limit, size, NULL);
  CloseHandle(file);
  return read;
}

static BOOL IsKeyFile(const wchar_t *path) {
  const size_t length = wcslen(path);
  return length > 5 && wcscmp(path + length - 5, L".blob") == 0;
}

/* The key into a new container of the machine's RSA and AES provider, and
 * the certificate's provider info naming it. */
static int AddKey(PCCERT_CONTEXT certificate, const wchar_t *path) {
  static BYTE key[1 << 16];
  DWORD size = 0;
  if (!ReadAll(path, key, sizeof key, &size))
    return Failed("a key's file");
  BYTE thumbprint[20];
  DWORD length = sizeof thumbprint;
  if (!CertGetCertificateContextProperty(certificate, CERT_SHA1_HASH_PROP_ID, thumbprint, &length))
    return Failed("CertGetCertificateContextProperty");
  wchar_t container[41];
  for (DWORD i = 0; i < length; ++i)
    swprintf(container + 2 * i, 3, L"%02x", thumbprint[i]);
  HCRYPTPROV provider = 0;
  if (!CryptAcquireContextW(&provider, container, MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES,
                            CRYPT_MACHINE_KEYSET | CRYPT_NEWKEYSET))
    return Failed("CryptAcquireContextW");
  HCRYPTKEY imported = 0;
  const BOOL stored = CryptImportKey(provider, key, size, 0, 0, &imported);
  if (stored)
    CryptDestroyKey(imported);
  CryptReleaseContext(provider, 0);
  if (!stored)
    return Failed("CryptImportKey");
  CRYPT_KEY_PROV_INFO info = {0};
  info.pwszContainerName = container;
  info.pwszProvName = (LPWSTR)MS_ENH_RSA_AES_PROV_W;
  info.dwProvType = PROV_RSA_AES;
  info.dwFlags = CRYPT_MACHINE_KEYSET;
  info.dwKeySpec = AT_KEYEXCHANGE;
  return CertSetCertificateContextProperty(certificate, CERT_KEY_PROV_INFO_PROP_ID, 0, &info)
             ? 0
             : Failed("CertSetCertificateContextProperty");
}

static int Add(HCERTSTORE my, const wchar_t *path, const wchar_t *key) {
  static BYTE bytes[1 << 16];
  DWORD size = 0;
  if (!ReadAll(path, bytes, sizeof bytes, &size))
    return Failed("a certificate's file");
  PCCERT_CONTEXT added = NULL;
  if (!CertAddEncodedCertificateToStore(my, X509_ASN_ENCODING, bytes, size, CERT_STORE_ADD_ALWAYS,
                                        &added))
    return Failed("CertAddEncodedCertificateToStore");
  const int status = key != NULL ? AddKey(added, key) : 0;
  CertFreeCertificateContext(added);
  return status;
}

int wmain(int argc, wchar_t **argv) {
  HCERTSTORE my =
      CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"My");
  if (my == NULL)
    return Failed("the local machine's My store");
  int status = 0;
  for (int i = 1; i < argc && status == 0; ++i) {
    const wchar_t *key = i + 1 < argc && IsKeyFile(argv[i + 1]) ? argv[i + 1] : NULL;
    status = Add(my, argv[i], key);
    if (key != NULL)
      ++i;
  }
  CertCloseStore(my, 0);
  return status;
}
