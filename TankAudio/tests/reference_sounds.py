# An independent reference for the sound set, written from the formulas and not from the
# C++ code: every float32 operation is emulated exactly (a double result of two float32
# operands rounded to float32 is the float32 result), sin and exp are evaluated at 120 bits
# and rounded to 24. Prints the FNV-1a hash over the bytes of every sample of every sound
# and a few chosen samples, the golden values of SoundSetTests.cpp.
# Run: python3 reference_sounds.py  (needs python3-mpmath; takes about a minute).
import struct, mpmath, sys
mpmath.mp.prec = 120
def f32(x): return struct.unpack('<f', struct.pack('<f', x))[0]
def bits(x): return struct.unpack('<I', struct.pack('<f', x))[0]
def cr(v):
    with mpmath.workprec(24):
        r = +v
    return float(r)
def fsin(x): return cr(mpmath.sin(mpmath.mpf(x)))
def fexp(x): return cr(mpmath.exp(mpmath.mpf(x)))
def mul(a,b): return f32(a*b)
def add(a,b): return f32(a+b)
def sub(a,b): return f32(a-b)
def div(a,b): return f32(a/b)
TWO_PI = struct.unpack('<f', struct.pack('<I', 0x40C90FDA))[0]
def om(h): return mul(TWO_PI, f32(h))
W = {k: om(k) for k in (75, 220, 620, 930, 1380, 523.25, 783.99)}
R = f32(44100.0)
sounds = [('fire',0.30,0.25),('impact',0.18,0.5),('hit',0.25,None),('destruction',1.0,0.12),('respawn',0.35,None),('roundEnd',0.90,None)]
h = 0xcbf29ce484222325
out = {}
for name, D, k in sounds:
    D = f32(D); k = f32(k) if k else None
    N = int(mul(D, R)); F = mul(R, f32(0.004))
    state = 0x12345678; y = 0.0
    samples = []
    for i in range(N):
        t = div(f32(i), R); p = div(t, D)
        if k is not None:
            state = (state * 1664525 + 1013904223) & 0xffffffff
            u = div(f32(state >> 8), 16777216.0)
            w = sub(mul(2.0, u), 1.0)
            y = add(y, mul(sub(w, y), k))
        if name == 'fire':
            v = add(mul(mul(f32(0.9), y), fexp(mul(-14.0, t))), mul(mul(f32(0.6), fsin(mul(W[75], t))), fexp(mul(-9.0, t))))
        elif name == 'impact':
            v = add(mul(mul(f32(0.7), y), fexp(mul(-30.0, t))), mul(mul(f32(0.4), fsin(mul(W[220], t))), fexp(mul(-40.0, t))))
        elif name == 'hit':
            s = add(add(fsin(mul(W[620], t)), mul(f32(0.6), fsin(mul(W[930], t)))), mul(f32(0.4), fsin(mul(W[1380], t))))
            v = mul(mul(f32(0.35), fexp(mul(-12.0, t))), s)
        elif name == 'destruction':
            ph = mul(mul(t, TWO_PI), sub(140.0, mul(100.0, p)))
            v = add(mul(mul(f32(0.8), y), fexp(mul(-3.5, t))), mul(mul(0.5, fsin(ph)), fexp(mul(-2.5, t))))
        elif name == 'respawn':
            ph = mul(mul(t, TWO_PI), add(380.0, mul(520.0, p)))
            v = mul(mul(f32(0.4), sub(1.0, p)), fsin(ph))
        else:
            if p < f32(0.45):
                w_ = W[523.25]; a = sub(1.0, div(mul(f32(0.3), p), f32(0.45)))
            else:
                w_ = W[783.99]; a = max(0.0, sub(1.0, div(sub(p, f32(0.45)), f32(0.55))))
            v = mul(mul(f32(0.35), a), add(fsin(mul(w_, t)), mul(f32(0.3), fsin(mul(mul(2.0, w_), t)))))
        g = div(f32(min(i, N - i)), F)
        if g < 1.0: v = mul(v, g)
        v = 1.0 if v >= 1.0 else max(v, -1.0)
        samples.append(v)
        b = bits(v)
        for sh in (0, 8, 16, 24):
            h ^= (b >> sh) & 0xff
            h = (h * 0x100000001b3) & 0xffffffffffffffff
    out[name] = samples
    print(name, N, file=sys.stderr)
print(hex(h))
for name in out:
    s = out[name]
    print(name, len(s), ' '.join('%d:%08x' % (i, bits(s[i])) for i in (0, 1, 2, 100, 1000, len(s)//2, len(s)-2, len(s)-1)))
print('roundEnd', '17860:%08x 17861:%08x' % (bits(out['roundEnd'][17860]), bits(out['roundEnd'][17861])))
