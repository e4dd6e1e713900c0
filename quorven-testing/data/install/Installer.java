// A stand-in for veraPDF's IzPack installer, run the way the real one is:
// java -Djava.awt.headless=true -jar installer.jar auto-install.xml. It
// checks that the automated-installation file is exactly the 15 lines of
// the template for the install path written in it, then lays out what the
// real installer leaves: bin/cli-1.30.3.jar (the Cli class), a `verapdf`
// launcher, next to the profiles folder that must already be there.
// QUORVEN_FAKE_INSTALLER picks a failure instead: "fail" (exit 3),
// "nojar" (exit 0, nothing installed), "kill" (ends by SIGKILL).

import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;

public final class Installer {
    private static final String OPEN = "        <installpath>";
    private static final String CLOSE = "</installpath>";

    static String escape(String text) {
        return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace("\"", "&quot;");
    }

    static String unescape(String text) {
        return text.replace("&quot;", "\"").replace("&gt;", ">").replace("&lt;", "<").replace("&amp;", "&");
    }

    static String template(String escapedPath) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
            + "<AutomatedInstallation langpack=\"eng\">\n"
            + "    <com.izforge.izpack.panels.htmlhello.HTMLHelloPanel id=\"welcome\"/>\n"
            + "    <com.izforge.izpack.panels.target.TargetPanel id=\"install_dir\">\n"
            + OPEN + escapedPath + CLOSE + "\n"
            + "    </com.izforge.izpack.panels.target.TargetPanel>\n"
            + "    <com.izforge.izpack.panels.packs.PacksPanel id=\"sdk_pack_select\">\n"
            + "        <pack index=\"0\" name=\"veraPDF Mac and *nix Scripts\" selected=\"true\"/>\n"
            + "        <pack index=\"1\" name=\"veraPDF Validation model\" selected=\"true\"/>\n"
            + "        <pack index=\"2\" name=\"veraPDF Documentation\" selected=\"false\"/>\n"
            + "        <pack index=\"3\" name=\"veraPDF Sample Plugins\" selected=\"false\"/>\n"
            + "    </com.izforge.izpack.panels.packs.PacksPanel>\n"
            + "    <com.izforge.izpack.panels.install.InstallPanel id=\"install\"/>\n"
            + "    <com.izforge.izpack.panels.finish.FinishPanel id=\"finish\"/>\n"
            + "</AutomatedInstallation>\n";
    }

    static void fail(String why) {
        System.err.println("fake installer: " + why);
        System.exit(2);
    }

    public static void main(String[] args) throws Exception {
        if (args.length != 1) {
            fail("expected one argument, the automated-installation file");
        }
        String text = Files.readString(Path.of(args[0]), StandardCharsets.UTF_8);
        String[] lines = text.split("\n", -1);
        if (lines.length != 16 || !lines[15].isEmpty()) {
            fail("expected 15 lines ended by line feeds, got " + (lines.length - 1));
        }
        String line = lines[4];
        if (!line.startsWith(OPEN) || !line.endsWith(CLOSE)) {
            fail("line 5 does not hold the install path");
        }
        String escaped = line.substring(OPEN.length(), line.length() - CLOSE.length());
        String path = unescape(escaped);
        if (!escaped.equals(escape(path)) || !text.equals(template(escaped))) {
            fail("the automated-installation file is not the template");
        }
        Path root = Path.of(path);
        if (!Files.isDirectory(root.resolve("profiles"))) {
            fail("no profiles folder in " + root);
        }
        String mode = System.getenv().getOrDefault("QUORVEN_FAKE_INSTALLER", "ok");
        switch (mode) {
        case "fail":
            System.err.println("fake installer: failing as asked");
            System.exit(3);
            break;
        case "nojar":
            System.out.println("fake installer: installed nothing");
            System.exit(0);
            break;
        case "kill":
            new ProcessBuilder("kill", "-9", Long.toString(ProcessHandle.current().pid())).start().waitFor();
            Thread.sleep(30000);
            System.exit(0);
            break;
        default:
            break;
        }
        Files.createDirectories(root.resolve("bin"));
        try (InputStream cli = Installer.class.getResourceAsStream("/cli.jar")) {
            Files.copy(cli, root.resolve("bin").resolve("cli-1.30.3.jar"), StandardCopyOption.REPLACE_EXISTING);
        }
        Path launcher = root.resolve("verapdf");
        Files.writeString(launcher, "#!/bin/sh\nhome=$(cd \"$(dirname \"$0\")\" && pwd -P)\n"
            + "exec \"${JAVACMD:-java}\" -jar \"$home/bin/cli-1.30.3.jar\" \"$@\"\n");
        if (!launcher.toFile().setExecutable(true)) {
            fail("cannot make the launcher executable");
        }
        System.out.println("fake installer: installed into " + root);
    }
}
