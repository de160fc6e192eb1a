<?php
// Test helpers: cases and checks, an HTTP client on raw sockets (so that
// tests control the Host header, chunked bodies, and see a cut connection),
// child processes, and a MariaDB manager that starts the package's server
// exactly as Brevanto TPV does.
declare(strict_types=1);

final class FalloPrueba extends RuntimeException
{
}

final class Pruebas
{
    public static int $pasadas = 0;
    public static int $falladas = 0;
    public static string $grupo = '';
    /** Scratch folder of this run; servers register their process groups here. */
    public static string $tmp = '';
}

function grupo(string $nombre): void
{
    Pruebas::$grupo = $nombre;
    echo "\n== $nombre\n";
}

function caso(string $nombre, callable $cuerpo): void
{
    try {
        $cuerpo();
        Pruebas::$pasadas++;
        echo "ok     $nombre\n";
    } catch (Throwable $e) {
        Pruebas::$falladas++;
        $donde = $e instanceof FalloPrueba ? '' : ' (' . get_class($e) . ' en ' . basename($e->getFile()) . ':' . $e->getLine() . ')';
        echo "FALLO  $nombre: ", $e->getMessage(), $donde, "\n";
    }
}

/** A case that cannot run here: said, and counted neither way. */
function omitir(string $nombre, string $motivo): void
{
    echo "omitido $nombre: $motivo\n";
}

function comprobar(bool $condicion, string $mensaje): void
{
    if (!$condicion) {
        throw new FalloPrueba($mensaje);
    }
}

function igual(mixed $esperado, mixed $real, string $que = ''): void
{
    if ($esperado !== $real) {
        throw new FalloPrueba(($que === '' ? '' : "$que: ") . 'se esperaba ' . muestra($esperado) . ', llegó ' . muestra($real));
    }
}

function contiene(string $aguja, string $pajar, string $que = ''): void
{
    if (!str_contains($pajar, $aguja)) {
        throw new FalloPrueba(($que === '' ? '' : "$que: ") . muestra($aguja) . ' no está en ' . muestra(substr($pajar, 0, 300)));
    }
}

function muestra(mixed $valor): string
{
    return json_encode($valor, JSON_UNESCAPED_UNICODE | JSON_UNESCAPED_SLASHES | JSON_INVALID_UTF8_SUBSTITUTE) ?: var_export($valor, true);
}

// ---------------------------------------------------------------- HTTP

final class Respuesta
{
    public function __construct(
        public readonly int $estado,
        public readonly array $cabeceras,
        public readonly string $cuerpo,
        /** False when the body ended short of its declared length. */
        public readonly bool $completo,
        public readonly float $segundos,
    ) {
    }

    public function cabecera(string $nombre): string
    {
        return $this->cabeceras[strtolower($nombre)] ?? '';
    }

    public function json(): mixed
    {
        return json_decode($this->cuerpo, true);
    }

    /** The value of a cookie the answer sets. */
    public function galleta(string $nombre): ?string
    {
        foreach (explode("\n", $this->cabecera('set-cookie')) as $linea) {
            if (preg_match('/^' . preg_quote($nombre, '/') . '=([^;]*)/', $linea, $m)) {
                return $m[1];
            }
        }
        return null;
    }
}

/**
 * One HTTP/1.1 exchange over a fresh connection.
 * Options: cabeceras (name => value), cuerpo (text), form (fields, sent as a
 * form), troceado (send the body in chunked coding), tiempo (seconds).
 */
function http(string $metodo, string $url, array $op = []): Respuesta
{
    $partes = parse_url($url);
    $host = $partes['host'];
    $puerto = $partes['port'] ?? 80;
    $ruta = ($partes['path'] ?? '/') . (isset($partes['query']) ? '?' . $partes['query'] : '');
    // Given headers win over these (a test may name another Host).
    $cabeceras = ($op['cabeceras'] ?? []) + ['Host' => "$host:$puerto", 'Connection' => 'close'];
    $cuerpo = $op['cuerpo'] ?? null;
    if (isset($op['form'])) {
        $cuerpo = http_build_query($op['form'], '', '&', PHP_QUERY_RFC1738);
        $cabeceras['Content-Type'] = 'application/x-www-form-urlencoded';
    }
    if ($cuerpo !== null) {
        if (!empty($op['troceado'])) {
            $cabeceras['Transfer-Encoding'] = 'chunked';
            $trozos = '';
            foreach (str_split($cuerpo, 1000) as $trozo) {
                $trozos .= dechex(strlen($trozo)) . "\r\n$trozo\r\n";
            }
            $cuerpo = $trozos . "0\r\n\r\n";
        } else {
            $cabeceras['Content-Length'] = (string) strlen($cuerpo);
        }
    }
    $peticion = "$metodo $ruta HTTP/1.1\r\n";
    foreach ($cabeceras as $nombre => $valor) {
        $peticion .= "$nombre: $valor\r\n";
    }
    $peticion .= "\r\n" . ($cuerpo ?? '');

    $inicio = microtime(true);
    $tiempo = $op['tiempo'] ?? 30.0;
    $s = @stream_socket_client("tcp://$host:$puerto", $errno, $errstr, 5);
    if ($s === false) {
        throw new FalloPrueba("sin conexión con $host:$puerto: $errstr");
    }
    stream_set_timeout($s, (int) ceil($tiempo));
    fwrite($s, $peticion);
    $crudo = stream_get_contents($s);
    fclose($s);
    $segundos = microtime(true) - $inicio;

    $corte = strpos($crudo, "\r\n\r\n");
    if ($corte === false) {
        throw new FalloPrueba("respuesta HTTP sin cabeceras de $url");
    }
    $lineas = explode("\r\n", substr($crudo, 0, $corte));
    preg_match('#^HTTP/1\.[01] (\d{3})#', array_shift($lineas), $m);
    $resp = [];
    foreach ($lineas as $linea) {
        [$nombre, $valor] = array_map('trim', explode(':', $linea, 2)) + [1 => ''];
        $nombre = strtolower($nombre);
        $resp[$nombre] = isset($resp[$nombre]) ? $resp[$nombre] . "\n" . $valor : $valor;
    }
    $cuerpo = substr($crudo, $corte + 4);
    $completo = true;
    if (strtolower($resp['transfer-encoding'] ?? '') === 'chunked') {
        [$cuerpo, $completo] = sinTrozos($cuerpo);
    } elseif (isset($resp['content-length'])) {
        $completo = strlen($cuerpo) === (int) $resp['content-length'];
    }
    return new Respuesta((int) ($m[1] ?? 0), $resp, $cuerpo, $completo, $segundos);
}

/** @return array{0:string,1:bool} decoded body, and whether the last chunk came */
function sinTrozos(string $datos): array
{
    $cuerpo = '';
    while (($fin = strpos($datos, "\r\n")) !== false) {
        $largo = hexdec(trim(explode(';', substr($datos, 0, $fin))[0]));
        if ($largo === 0) {
            return [$cuerpo, true];
        }
        $cuerpo .= substr($datos, $fin + 2, $largo);
        $datos = (string) substr($datos, $fin + 2 + $largo + 2);
    }
    return [$cuerpo, false];
}

// ----------------------------------------------------------- processes

/** A free TCP port on loopback, from a start port upward. */
function puertoLibre(int $desde): int
{
    for ($p = $desde; $p < 65000; $p++) {
        $s = @stream_socket_server("tcp://127.0.0.1:$p");
        if ($s !== false) {
            fclose($s);
            return $p;
        }
    }
    throw new RuntimeException('no hay puertos libres');
}

function esperarPuerto(int $puerto, float $segundos): bool
{
    $limite = microtime(true) + $segundos;
    while (microtime(true) < $limite) {
        $s = @stream_socket_client("tcp://127.0.0.1:$puerto", $e, $t, 0.5);
        if ($s !== false) {
            fclose($s);
            return true;
        }
        usleep(100_000);
    }
    return false;
}

/**
 * Runs a program to its end; standard error is merged into the output, as
 * the program captures its children. No shell is involved.
 * @return array{0:string,1:int} output and exit status
 */
function ejecutar(array $orden, string $entrada = '', ?string $carpeta = null, ?array $entorno = null): array
{
    $p = proc_open($orden, [0 => ['pipe', 'r'], 1 => ['pipe', 'w'], 2 => ['redirect', 1]], $tubos, $carpeta, $entorno);
    if ($p === false) {
        throw new RuntimeException('no se puede ejecutar ' . $orden[0]);
    }
    fwrite($tubos[0], $entrada);
    fclose($tubos[0]);
    $salida = stream_get_contents($tubos[1]);
    fclose($tubos[1]);
    return [$salida, proc_close($p)];
}

/**
 * Starts a long-running server in a process group of its own and notes the
 * group, so that the test script's exit trap can end it if we do not.
 */
final class Servidor
{
    private $proceso;
    public readonly int $pid;

    public function __construct(array $orden, ?string $carpeta, ?array $entorno, string $registro)
    {
        // setsid without a fork: the pid we get is the server's, and its group's.
        $this->proceso = proc_open(['setsid', ...$orden], [0 => ['file', '/dev/null', 'r'],
            1 => ['file', $registro, 'a'], 2 => ['file', $registro, 'a']], $tubos, $carpeta, $entorno);
        if ($this->proceso === false) {
            throw new RuntimeException('no arranca ' . $orden[0]);
        }
        $this->pid = proc_get_status($this->proceso)['pid'];
        anotarGrupo($this->pid);
    }

    public function vivo(): bool
    {
        return proc_get_status($this->proceso)['running'];
    }

    /** Waits for the server to end by itself, up to a limit; true if it did. */
    public function esperar(float $segundos): bool
    {
        $limite = microtime(true) + $segundos;
        while ($this->vivo() && microtime(true) < $limite) {
            usleep(100_000);
        }
        return !$this->vivo();
    }

    public function parar(): void
    {
        if ($this->vivo()) {
            posix_kill(-$this->pid, SIGTERM);
            if (!$this->esperar(20)) {
                posix_kill(-$this->pid, SIGKILL);
            }
        }
        proc_close($this->proceso);
    }
}

function anotarGrupo(int $pid): void
{
    file_put_contents(Pruebas::$tmp . '/grupos', "$pid\n", FILE_APPEND);
}

// -------------------------------------------------------------- MariaDB

/**
 * The package's MariaDB server, created, started, queried and stopped with
 * the arguments that Brevanto TPV uses, so that the wrappers are tested with
 * exactly what the program will pass them.
 */
final class Maria
{
    public const GUIONES = ['mysql_system_tables.sql', 'mysql_performance_tables.sql', 'mysql_system_tables_data.sql',
        'fill_help_tables.sql', 'maria_add_gis_sp_bootstrap.sql', 'mysql_sys_schema.sql'];

    public ?Servidor $servidor = null;
    /** The credentials option file: the password never goes on a command line. */
    public readonly string $credenciales;

    public function __construct(
        public readonly string $base,
        public readonly string $datos,
        public readonly int $puerto,
        public readonly string $clave,
    ) {
        $this->credenciales = dirname($datos) . '/credenciales.cnf';
        @mkdir(dirname($datos), 0700, true);
        $viejo = umask(0077);
        file_put_contents($this->credenciales, "[client]\npassword=\"{$this->clave}\"\n");
        umask($viejo);
    }

    public function bin(string $herramienta): string
    {
        return $this->base . '/bin/' . $herramienta;
    }

    /** @return string the bootstrap's output */
    public function crearDatos(): string
    {
        @mkdir($this->datos, 0700, true);
        $entrada = "create database if not exists mysql;\nuse mysql;\nSET @auth_root_socket=NULL;\n";
        foreach (self::GUIONES as $guion) {
            $entrada .= file_get_contents($this->base . '/share/' . $guion) . "\n";
        }
        [$salida, $estado] = ejecutar([$this->bin('mariadbd'), '--no-defaults', '--bootstrap',
            '--basedir=' . $this->base, '--datadir=' . $this->datos, '--lc-messages-dir=' . $this->base . '/share',
            '--log-warnings=0', '--enforce-storage-engine=', '--max_allowed_packet=8M', '--net_buffer_length=16K',
            '--skip-name-resolve'], $entrada);
        if ($estado !== 0) {
            throw new FalloPrueba("el arranque inicial de MariaDB falló ($estado): " . substr($salida, -800));
        }
        return $salida;
    }

    public function arrancar(string $registro): void
    {
        $this->servidor = new Servidor([$this->bin('mariadbd'), '--no-defaults', '--basedir=' . $this->base,
            '--datadir=' . $this->datos, '--port=' . $this->puerto, '--bind-address=127.0.0.1', '--skip-name-resolve',
            '--character-set-server=utf8mb4', '--collation-server=utf8mb4_unicode_520_ci',
            '--innodb-buffer-pool-size=128M', '--max-connections=60', '--log-error=' . $this->datos . '/error.log'],
            null, null, $registro);
        $limite = microtime(true) + 60;
        while (!esperarPuerto($this->puerto, 0.5)) {
            if (!$this->servidor->vivo() || microtime(true) > $limite) {
                throw new FalloPrueba('MariaDB no arranca: ' . substr(@file_get_contents($this->datos . '/error.log')
                    . @file_get_contents($registro), -800));
            }
        }
    }

    /** Root's password for the three host forms, run without a password. */
    public function ponerClaveRoot(): void
    {
        $sql = '';
        foreach (['localhost', '127.0.0.1', '::1'] as $host) {
            $sql .= "ALTER USER IF EXISTS 'root'@'$host' IDENTIFIED BY '{$this->clave}';";
        }
        $this->sql($sql, false);
    }

    /** @return string the client's output; statements go on standard input */
    public function sql(string $sql, bool $conClave = true): string
    {
        $opcion = $conClave ? '--defaults-file=' . $this->credenciales : '--no-defaults';
        [$salida, $estado] = ejecutar([$this->bin('mariadb'), $opcion, '-uroot', '-h127.0.0.1', '-P' . $this->puerto], $sql);
        if ($estado !== 0) {
            throw new FalloPrueba('el cliente de MariaDB falló: ' . trim($salida));
        }
        return $salida;
    }

    public function importar(string $base, string $archivo): string
    {
        [$salida, $estado] = ejecutar([$this->bin('mariadb'), '--defaults-file=' . $this->credenciales, '-uroot',
            '-h127.0.0.1', '-P' . $this->puerto, '--default-character-set=utf8mb4', $base], file_get_contents($archivo));
        if ($estado !== 0) {
            throw new FalloPrueba('la importación falló: ' . trim($salida));
        }
        return $salida;
    }

    public function parar(): void
    {
        if ($this->servidor === null) {
            return;
        }
        ejecutar([$this->bin('mariadb-admin'), '--defaults-file=' . $this->credenciales, '-uroot', '-h127.0.0.1',
            '-P' . $this->puerto, 'shutdown']);
        $this->servidor->parar();
        $this->servidor = null;
    }
}

// ------------------------------------------------ the application's side

/** The key pair that the program generates and hands to PHP. */
function parDeClaves(): array
{
    $par = sodium_crypto_box_keypair();
    return [base64_encode(sodium_crypto_box_secretkey($par)), base64_encode(sodium_crypto_box_publickey($par))];
}

/** config.php as the program writes it: 19 constants, in this order. */
function escribirConfig(string $app, int $puertoBd, string $claveBd, string $empresa): void
{
    $valores = [
        'FS_COOKIES_EXPIRE' => 31536000, 'FS_ROUTE' => '', 'FS_DB_TYPE' => 'mysql', 'FS_DB_HOST' => '127.0.0.1',
        'FS_DB_PORT' => $puertoBd, 'FS_DB_NAME' => 'fs_local', 'FS_DB_USER' => 'fs', 'FS_DB_PASS' => $claveBd,
        'FS_DB_FOREIGN_KEYS' => true, 'FS_DB_TYPE_CHECK' => true, 'FS_MYSQL_CHARSET' => 'utf8mb4',
        'FS_MYSQL_COLLATE' => 'utf8mb4_unicode_520_ci', 'FS_LANG' => 'es_ES', 'FS_TIMEZONE' => 'Europe/Madrid',
        'FS_DEBUG' => false, 'FS_INITIAL_USER' => 'admin', 'FS_INITIAL_PASS' => bin2hex(random_bytes(12)),
        'FS_INITIAL_EMPRESA' => $empresa, 'FS_INITIAL_CODPAIS' => 'ESP',
    ];
    $texto = "<?php\n";
    foreach ($valores as $nombre => $valor) {
        $literal = match (true) {
            is_bool($valor) => $valor ? 'true' : 'false',
            is_int($valor) => (string) $valor,
            default => "'" . str_replace("'", "\\'", str_replace('\\', '\\\\', $valor)) . "'",
        };
        $texto .= "define('$nombre', $literal);\n";
    }
    @mkdir("$app/MyFiles", 0755, true);
    file_put_contents("$app/config.php.nuevo", $texto);
    chmod("$app/config.php.nuevo", 0600);
    rename("$app/config.php.nuevo", "$app/config.php");
}

/** The program's application copy: never "config.php", "MyFiles" or "Dinamic" at the top. */
function copiarApp(string $origen, string $destino, string $relativa = ''): void
{
    @mkdir($destino . $relativa, 0755, true);
    foreach (scandir($origen . $relativa) as $nombre) {
        if ($nombre === '.' || $nombre === '..' || ($relativa === '' && in_array($nombre, ['config.php', 'MyFiles', 'Dinamic'], true))) {
            continue;
        }
        $ruta = "$relativa/$nombre";
        if (is_dir($origen . $ruta)) {
            copiarApp($origen, $destino, $ruta);
        } else {
            copy($origen . $ruta, $destino . $ruta);
            chmod($destino . $ruta, (fileperms($origen . $ruta) & 0777) | 0200);
        }
    }
}

/** Unpacks a zip with the system's unzip (the program has its own reader). */
function descomprimir(string $zip, string $destino): void
{
    @mkdir($destino, 0755, true);
    [$salida, $estado] = ejecutar(['unzip', '-q', '-o', $zip, '-d', $destino]);
    if ($estado !== 0) {
        throw new FalloPrueba("unzip falló: $salida");
    }
}

function borrarTodo(string $ruta): void
{
    if (is_link($ruta) || is_file($ruta)) {
        unlink($ruta);
    } elseif (is_dir($ruta)) {
        foreach (array_diff(scandir($ruta), ['.', '..']) as $n) {
            borrarTodo("$ruta/$n");
        }
        rmdir($ruta);
    }
}

/**
 * One unpacked package and its working copy of the application, run the way
 * the program runs them: "php -c php.ini SCRIPT [ARG]" in the application
 * folder, with the program's environment entries.
 */
final class Instalacion
{
    public readonly string $php;
    public readonly string $ini;
    public array $entorno;

    public function __construct(public readonly string $paquete, public readonly string $app, string $clave, string $clavePub)
    {
        $this->php = "$paquete/php/php";
        $this->ini = "$paquete/php/php.ini";
        $this->entorno = array_merge(getenv(), ['BREVANTO_LOCAL' => '1', 'VF_SIM' => '',
            'BREVANTO_CLAVE' => $clave, 'BREVANTO_CLAVE_PUB' => $clavePub]);
    }

    /** @return array{0:string,1:int} output (both streams) and exit status */
    public function script(string $script, string $entrada = '', array $cambios = [], ?string $argumento = null): array
    {
        $orden = [$this->php, '-c', $this->ini, $this->app . '/' . $script];
        if ($argumento !== null) {
            $orden[] = $argumento;
        }
        $entorno = array_filter(array_merge($this->entorno, $cambios), fn ($v) => $v !== null);
        return ejecutar($orden, $entrada, $this->app, $entorno);
    }

    /** A PHP worker of the pool: the built-in server with the router. */
    public function trabajador(int $puerto, string $registro): Servidor
    {
        $s = new Servidor([$this->php, '-c', $this->ini, '-S', "127.0.0.1:$puerto", 'local/router.php'],
            $this->app, $this->entorno, $registro);
        if (!esperarPuerto($puerto, 10)) {
            throw new FalloPrueba('el servidor de PHP no arranca: ' . @file_get_contents($registro));
        }
        return $s;
    }
}

/** The last line of a script's output that is a JSON object. */
function ultimaLineaJson(string $salida): ?array
{
    $resultado = null;
    foreach (explode("\n", $salida) as $linea) {
        if (str_starts_with(trim($linea), '{')) {
            $json = json_decode(trim($linea), true);
            if (is_array($json)) {
                $resultado = $json;
            }
        }
    }
    return $resultado;
}

function primeraLinea(string $texto): string
{
    return substr(explode("\n", trim($texto))[0], 0, 200);
}
