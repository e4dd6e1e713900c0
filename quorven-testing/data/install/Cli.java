// A stand-in for veraPDF's command-line jar: "--version" prints "veraPDF "
// and QUORVEN_FAKE_VERAPDF_VERSION (1.30.3 when unset); any other call
// prints a report of a compliant file.

public final class Cli {
    private static final String REPORT = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        + "<report><buildInformation><releaseDetails id=\"core\" version=\"1.30.3\"/></buildInformation>\n"
        + "<jobs><job><validationReport profileName=\"PDF/UA-1 validation profile\" isCompliant=\"true\">\n"
        + "<details passedChecks=\"7\" failedChecks=\"0\"></details></validationReport></job></jobs></report>\n";

    public static void main(String[] args) {
        if (args.length == 1 && args[0].equals("--version")) {
            System.out.println("veraPDF " + System.getenv().getOrDefault("QUORVEN_FAKE_VERAPDF_VERSION", "1.30.3"));
            return;
        }
        System.out.print(REPORT);
    }
}
