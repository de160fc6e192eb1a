<?php
// A small tar (ustar, with PAX headers for long names) writer and reader, so
// the cloud can stream transfer archives and read uploaded backups without
// PHP extensions beyond zlib.
declare(strict_types=1);

/** One archive entry: header, content and padding to 512 bytes. */
function tarEntrada(string $nombre, string $contenido, int $fecha, int $modo = 0600, string $tipo = '0', string $enlace = ''): string
{
    $pax = '';
    if (strlen($nombre) > 100 || preg_match('/[^\x20-\x7e]/', $nombre)) {
        // A PAX record carries its own length, digits included.
        $registro = " path=$nombre\n";
        $largo = strlen($registro);
        $largo += strlen((string) ($largo + strlen((string) $largo)));
        $pax = tarEntrada('PaxHeader/' . substr(md5($nombre), 0, 16), $largo . $registro, $fecha, 0644, 'x');
        $nombre = substr(preg_replace('/[^\x20-\x7e]/', '_', $nombre), -100);
    }
    $cabecera = str_pad($nombre, 100, "\0")
        . sprintf('%07o', $modo) . "\0" . sprintf('%07o', 0) . "\0" . sprintf('%07o', 0) . "\0"
        . sprintf('%011o', strlen($contenido)) . "\0" . sprintf('%011o', $fecha) . "\0"
        . str_repeat(' ', 8) . $tipo . str_pad(substr($enlace, 0, 100), 100, "\0")
        . "ustar\0" . '00' . str_repeat("\0", 32) . str_repeat("\0", 32)
        . str_repeat("\0", 8) . str_repeat("\0", 8) . str_repeat("\0", 155);
    $cabecera = str_pad($cabecera, 512, "\0");
    $suma = array_sum(array_map('ord', str_split($cabecera)));
    $cabecera = substr_replace($cabecera, sprintf('%06o', $suma) . "\0 ", 148, 8);
    $relleno = (512 - strlen($contenido) % 512) % 512;
    return $pax . $cabecera . $contenido . str_repeat("\0", $relleno);
}

function tarFin(): string
{
    return str_repeat("\0", 1024);
}

/**
 * Streams a gzip-compressed tar archive to the output as it is made.
 * With $cortarTras > 0 the answer ends after that many entries, with neither
 * the tar end nor the gzip trailer (the "cortar" fault switch).
 */
final class TarGzSalida
{
    private $gz;
    private int $entradas = 0;

    public function __construct(private readonly int $cortarTras = 0)
    {
        $this->gz = deflate_init(ZLIB_ENCODING_GZIP, ['level' => 6]);
    }

    public function agregar(string $nombre, string $contenido, ?int $fecha = null): void
    {
        echo deflate_add($this->gz, tarEntrada($nombre, $contenido, $fecha ?? time()), ZLIB_SYNC_FLUSH);
        flush();
        if ($this->cortarTras > 0 && ++$this->entradas >= $this->cortarTras) {
            // The connection ends here: no tar end, no gzip trailer.
            exit;
        }
    }

    /** A folder ("5") or symbolic link ("2", to $destino) entry: a header alone. */
    public function agregarEspecial(string $nombre, string $tipo, string $destino): void
    {
        echo deflate_add($this->gz, tarEntrada($nombre, '', time(), $tipo === '5' ? 0755 : 0777, $tipo, $destino), ZLIB_SYNC_FLUSH);
        flush();
    }

    public function terminar(): void
    {
        echo deflate_add($this->gz, tarFin(), ZLIB_FINISH);
        flush();
    }
}

/**
 * Reads the regular files of a .tar.gz file.
 * @return array<string,string> name => content, in archive order
 * @throws RuntimeException when the file is not a complete gzip tar archive
 */
function leerTarGz(string $ruta, int $maximo = 256 * 1024 * 1024): array
{
    // gzdecode checks the gzip trailer, so a cut archive is refused whole.
    $comprimido = @file_get_contents($ruta);
    $datos = $comprimido === false || strlen($comprimido) > $maximo ? false : @gzdecode($comprimido, $maximo);
    if ($datos === false) {
        throw new RuntimeException('no es un archivo gzip completo');
    }
    $archivos = [];
    $pos = 0;
    $nombreLargo = null;
    while (true) {
        if ($pos + 512 > strlen($datos)) {
            throw new RuntimeException('el archivo tar está cortado');
        }
        $cabecera = substr($datos, $pos, 512);
        if (trim($cabecera, "\0") === '') {
            return $archivos;
        }
        $guardada = octdec(trim(substr($cabecera, 148, 8), " \0"));
        $suma = array_sum(array_map('ord', str_split(substr_replace($cabecera, str_repeat(' ', 8), 148, 8))));
        if ($guardada !== $suma) {
            throw new RuntimeException('cabecera tar dañada');
        }
        $nombre = rtrim(substr($cabecera, 0, 100), "\0");
        $prefijo = rtrim(substr($cabecera, 345, 155), "\0");
        if ($prefijo !== '' && substr($cabecera, 257, 5) === 'ustar') {
            $nombre = "$prefijo/$nombre";
        }
        $tamano = octdec(trim(substr($cabecera, 124, 12), " \0"));
        $tipo = $cabecera[156];
        $contenido = substr($datos, $pos + 512, $tamano);
        if (strlen($contenido) !== $tamano) {
            throw new RuntimeException('el archivo tar está cortado');
        }
        $pos += 512 + (int) ceil($tamano / 512) * 512;
        if ($tipo === 'x' && preg_match('/^\d+ path=(.*)$/m', $contenido, $m)) {
            $nombreLargo = $m[1];
            continue;
        }
        if ($tipo === 'L') {
            $nombreLargo = rtrim($contenido, "\0");
            continue;
        }
        if ($nombreLargo !== null) {
            $nombre = $nombreLargo;
            $nombreLargo = null;
        }
        if ($tipo === '0' || $tipo === "\0") {
            $archivos[$nombre] = $contenido;
        }
    }
}
