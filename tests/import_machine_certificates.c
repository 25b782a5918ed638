/* Puts certificates into the local machine's My store, as a plant's PKI
 * enrols a computer: those of PFX files (password "torvane") with their
 * keys, and those of DER files without one. Exit status 0, or 1 with a
 * line on standard error. */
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

static int Add(HCERTSTORE my, const wchar_t *path) {
  static BYTE bytes[1 << 16];
  DWORD size = 0;
  if (!ReadAll(path, bytes, sizeof bytes, &size))
    return Failed("a certificate's file");
  const size_t length = wcslen(path);
  if (length > 4 && wcscmp(path + length - 4, L".der") == 0)
    return CertAddEncodedCertificateToStore(my, X509_ASN_ENCODING, bytes, size,
                                            CERT_STORE_ADD_ALWAYS, NULL)
               ? 0
               : Failed("CertAddEncodedCertificateToStore");
  CRYPT_DATA_BLOB blob = {size, bytes};
  /* Into the key sets of the account: Wine finds no key of a machine key
   * set from the certificate that names it. */
  HCERTSTORE pfx = PFXImportCertStore(&blob, L"torvane", 0);
  if (pfx == NULL)
    return Failed("PFXImportCertStore");
  for (PCCERT_CONTEXT added = NULL; (added = CertEnumCertificatesInStore(pfx, added)) != NULL;)
    if (!CertAddCertificateContextToStore(my, added, CERT_STORE_ADD_ALWAYS, NULL))
      return Failed("CertAddCertificateContextToStore");
  CertCloseStore(pfx, 0);
  return 0;
}

int wmain(int argc, wchar_t **argv) {
  HCERTSTORE my =
      CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"My");
  if (my == NULL)
    return Failed("the local machine's My store");
  int status = 0;
  for (int i = 1; i < argc && status == 0; ++i)
    status = Add(my, argv[i]);
  CertCloseStore(my, 0);
  return status;
}
