; Embedded bitmaps as fills, rotated and scaled: an opaque lossless tile repeated across
; a rotated square, a lossless picture with alpha, a JPEG with its own tables, the same
; JPEG decoded with the movie's shared tables, and a progressive JPEG with an alpha plane.
movie version=8 rect=0,8000,0,6000 rate=12
background #101820
lossless 1 file=tile.png
lossless 2 alpha file=bubble.png
bitmap 3 file=photo.jpg
jpegtables file=photo.jpg
bitmap 4 file=photo.jpg shared
bitmap 5 file=photo-progressive.jpg alphafrom=mask.png

; The tile repeated at twice its size over a square.
shape 10 form=1 bounds=0,2400,0,2400
  fill bitmap 1 scale=40,40
  style move=0,0 fill0=1
  edge 2400 0
  edge 0 2400
  edge -2400 0
  edge 0 -2400
end
; A photo frame: the picture clipped to its own rectangle.
shape 11 form=1 bounds=0,3200,0,2400
  fill bitmap 3 clipped scale=20,20
  style move=0,0 fill0=1
  edge 3200 0
  edge 0 2400
  edge -3200 0
  edge 0 -2400
end
shape 12 form=1 bounds=0,3200,0,2400
  fill bitmap 4 clipped scale=20,20
  style move=0,0 fill0=1
  edge 3200 0
  edge 0 2400
  edge -3200 0
  edge 0 -2400
end
shape 13 form=1 bounds=0,3200,0,2400
  fill bitmap 5 clipped scale=20,20
  style move=0,0 fill0=1
  edge 3200 0
  edge 0 2400
  edge -3200 0
  edge 0 -2400
end
; The soft bubble, not smoothed, at half its size.
shape 14 form=1 bounds=0,960,0,960
  fill bitmap 2 clipped nosmooth scale=10,10
  style move=0,0 fill0=1
  edge 960 0
  edge 0 960
  edge -960 0
  edge 0 -960
end
place2 1 id=10 translate=900,300 rotate=0.5,-0.5 scale=0.85,0.85
place2 2 id=11 translate=4300,200 scale=1.0,1.0
place2 3 id=12 translate=4500,3300 rotate=-0.26,0.26 scale=0.95,0.95
place2 4 id=13 translate=600,3400 scale=1.3,0.9
place2 5 id=14 translate=3300,2500 scale=1.6,1.6
frame
